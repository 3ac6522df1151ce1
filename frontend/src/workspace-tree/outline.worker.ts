// Outlines long documents away from the page's thread: lexing a document of megabytes takes
// longer than a second there, time in which no keystroke would be shown.
import { outlineSections } from './outline';

export interface OutlineRequest {
  id: number;
  markdown: string;
  fallbackTitle: string;
}

self.onmessage = ({ data }: MessageEvent<OutlineRequest>) => {
  self.postMessage({ id: data.id, sections: outlineSections(data.markdown, data.fallbackTitle) });
};
