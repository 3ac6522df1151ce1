// Audio and video in the rendered editor: the media elements themselves, loading only their
// metadata until played. What is done on their own controls (play, seek, volume, a click) stays
// with them: the editor neither moves its selection nor takes the keys.
import type { Node as PmNode } from '@tiptap/pm/model';
import type { NodeView } from '@tiptap/pm/view';

const CONTROL_EVENT = /^(?:mouse|pointer|touch|key)|^(?:click|dblclick|contextmenu|wheel|input|change|focus|blur)$/;

const text = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null);

class MediaView implements NodeView {
  dom: HTMLAudioElement | HTMLVideoElement;

  constructor(private node: PmNode) {
    this.dom = document.createElement(node.type.name === 'mendrelVideo' ? 'video' : 'audio');
    this.dom.contentEditable = 'false';
    this.dom.dataset.mendrelMediaNode = 'true';
    this.dom.preload = 'metadata';
    if (this.dom instanceof HTMLVideoElement) this.dom.playsInline = true;
    this.draw(null);
  }

  private draw(previous: PmNode | null): void {
    const { attrs } = this.node;
    const source = text(attrs.resolvedSrc) ?? text(attrs.src);
    // Setting the source again would start the medium over.
    if (!previous || source !== (text(previous.attrs.resolvedSrc) ?? text(previous.attrs.src))) {
      if (source) this.dom.src = source;
      else this.dom.removeAttribute('src');
    }
    this.dom.controls = attrs.controls !== false;
    setOrRemove(this.dom, 'title', text(attrs.title));
    if (this.dom instanceof HTMLVideoElement) {
      setOrRemove(this.dom, 'poster', text(attrs.resolvedPoster) ?? text(attrs.poster));
      setOrRemove(this.dom, 'width', attrs.width == null ? null : String(attrs.width));
      setOrRemove(this.dom, 'height', attrs.height == null ? null : String(attrs.height));
    }
  }

  update(node: PmNode): boolean {
    if (node.type !== this.node.type) return false;
    const previous = this.node;
    this.node = node;
    this.draw(previous);
    return true;
  }

  stopEvent(event: Event): boolean {
    return CONTROL_EVENT.test(event.type);
  }

  ignoreMutation(): boolean {
    return true;
  }
}

function setOrRemove(element: HTMLElement, name: string, value: string | null): void {
  if (value === null) element.removeAttribute(name);
  else element.setAttribute(name, value);
}

export const mediaNodeViews = {
  mendrelAudio: (node: PmNode) => new MediaView(node),
  mendrelVideo: (node: PmNode) => new MediaView(node),
};
