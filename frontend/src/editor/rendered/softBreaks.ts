// A paragraph's line breaks are its Markdown soft breaks: they stay in its text and show as they
// are. ProseMirror reads a typed change back from the page, and a pasted slice of the editor's own
// text, with every line break of that paragraph turned into a space, which joined its lines as
// soon as one was typed in. The editor reads them with whitespace kept whole. HTML from elsewhere
// is still read the usual way: its line breaks are the layout of its source, not text.
import { Extension } from '@tiptap/core';
import { DOMParser, type ParseOptions } from '@tiptap/pm/model';
import { Plugin } from '@tiptap/pm/state';

// `true` keeps spaces but turns line breaks into spaces; "full" keeps both.
const whole = (options: ParseOptions): ParseOptions =>
  options.preserveWhitespace === true ? { ...options, preserveWhitespace: 'full' } : options;

class LiteralTextParser extends DOMParser {
  override parse(dom: globalThis.Node, options: ParseOptions = {}) {
    return super.parse(dom, whole(options));
  }

  override parseSlice(dom: globalThis.Node, options: ParseOptions = {}) {
    return super.parseSlice(dom, whole(options));
  }
}

export const SoftBreaks = Extension.create({
  name: 'mendrelSoftBreaks',
  addProseMirrorPlugins() {
    const schema = this.editor.schema;
    return [new Plugin({ props: { domParser: new LiteralTextParser(schema, DOMParser.fromSchema(schema).rules) } })];
  },
});
