// @vitest-environment jsdom
// Audio and video views: metadata preloaded, inline play, controls as written, and the element's
// own events kept from the editor.
import { describe, expect, it } from 'vitest';
import { editorWith } from './testEditor';

describe('audio and video views', () => {
  it('draw the media elements as written, loading metadata only, the video inline', () => {
    const current = editorWith(
      '<video src="https://example.com/clip.mp4" width="320" controls></video>\n\n<audio src="https://example.com/a.mp3"></audio>',
    );
    const video = current.view.dom.querySelector('video')!;
    const audio = current.view.dom.querySelector('audio')!;
    expect([video.preload, video.playsInline, video.controls, video.getAttribute('width'), video.dataset.mendrelMediaNode]).toEqual([
      'metadata',
      true,
      true,
      '320',
      'true',
    ]);
    expect([audio.preload, audio.controls, audio.src]).toEqual(['metadata', false, 'https://example.com/a.mp3']);
  });

  it('keep the events of their own controls from the editor, and let it drag them', () => {
    const current = editorWith('<video src="https://example.com/clip.mp4" controls></video>');
    const video = current.view.dom.querySelector('video')! as HTMLVideoElement & { pmViewDesc: { stopEvent(event: Event): boolean } };
    const stops = (type: string) => video.pmViewDesc.stopEvent(new Event(type));
    expect(['mousedown', 'click', 'pointerdown', 'keydown', 'wheel', 'touchstart'].map(stops)).toEqual([
      true,
      true,
      true,
      true,
      true,
      true,
    ]);
    expect(stops('dragstart')).toBe(false);
  });
});
