const DIAGRAM_KEYWORDS = [
  'graph',
  'flowchart',
  'sequenceDiagram',
  'classDiagram',
  'stateDiagram',
  'stateDiagram-v2',
  'erDiagram',
  'journey',
  'gantt',
  'pie',
  'quadrantChart',
  'requirementDiagram',
  'gitGraph',
  'mindmap',
  'timeline',
  'sankey-beta',
  'xyChart-beta',
  'block-beta',
  'packet-beta',
  'architecture-beta',
  'radar-beta',
  'C4Context',
  'C4Container',
  'C4Component',
  'C4Dynamic',
  'C4Deployment',
];

const DIAGRAM_START = new RegExp(`^(?:${DIAGRAM_KEYWORDS.map((word) => word.replace(/-/g, '\\-')).join('|')})(?![\\w-])`, 'i');

/** Whether a text reads as a diagram source: its first line that is not blank, a comment or front matter. */
export function isMermaidSource(text: string): boolean {
  let inFrontMatter = false;
  for (const raw of text.split('\n')) {
    const line = raw.trim();
    if (line === '---') {
      inFrontMatter = !inFrontMatter;
      continue;
    }
    if (inFrontMatter || line === '' || line.startsWith('%%')) continue;
    return DIAGRAM_START.test(line);
  }
  return false;
}
