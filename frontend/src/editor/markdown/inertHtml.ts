// Untrusted HTML (a document's, an answer's) is read only in a document of its own, which has no
// window: nothing in it loads, and no handler or script of it runs, as it would in an element of
// the page, even a detached one.

/** The body of `html` parsed in an inert document. */
export function inertBody(html: string): HTMLElement {
  return new DOMParser().parseFromString(html, 'text/html').body;
}

/** The text of `html`, read in an inert document. */
export function inertText(html: string): string {
  return inertBody(html).textContent ?? '';
}
