// A paragraph's line breaks are its Markdown soft breaks: they stay in its text and show as they
// are. ProseMirror reads a change typed into a paragraph back from the page with every line break
// of that paragraph turned into a space, which joined its lines as soon as one was typed in. The
// editor reads such a change with whitespace kept whole. Pastes are read the usual way.
import { Extension } from '@tiptap/core';
import { DOMParser, type ParseOptions } from '@tiptap/pm/model';
import { Plugin } from '@tiptap/pm/state';

class TypedChangeParser extends DOMParser {
  // Within one text block the page shows the text as it is; `true` would keep its spaces but turn
  // its line breaks into spaces, "full" keeps both.
  override parse(dom: globalThis.Node, options: ParseOptions = {}) {
    const literal = options.preserveWhitespace === true && options.topNode?.isTextblock === true;
    return super.parse(dom, literal ? { ...options, preserveWhitespace: 'full' } : options);
  }
}

export const SoftBreaks = Extension.create({
  name: 'mendrelSoftBreaks',
  addProseMirrorPlugins() {
    const usual = DOMParser.fromSchema(this.editor.schema);
    return [
      new Plugin({
        props: { domParser: new TypedChangeParser(this.editor.schema, usual.rules), clipboardParser: usual },
      }),
    ];
  },
});
