export function longDocument(megabytes: number): string;
