// The rendered editor's extensions, in the order their keys are tried (higher priority first).
import { Extension } from '@tiptap/core';
import { Dropcursor, TrailingNode, UndoRedo } from '@tiptap/extensions';
import { Typography } from '@tiptap/extension-typography';
import { Plugin } from '@tiptap/pm/state';
import { tableEditing } from '@tiptap/pm/tables';
import { dialectExtensions } from './schemaExtensions';
import { MarkdownInput, MermaidCommandInput } from './markdownInput';
import { WritingBehaviour } from './writingBehaviour';
import { SoftBreaks } from './softBreaks';
import { FadingDeletion } from './fadingDeletion';
import { linkClicks } from './links';
import { Autolink } from './autolink';
import { slashMenu } from './slashMenu';
import { PipeTableInput } from './tables';
import { TableControls } from './tableControls';
import { CodeBlocks } from './codeBlocks';
import { Diagrams } from './diagrams';
import { mathNodeViews } from './mathViews';
import { htmlBlockNodeViews } from './htmlBlocks';
import { taskItemNodeViews } from './taskItems';
import { mediaNodeViews } from './mediaViews';
import type { EditorServices } from './services';
import { mediaIntakePlugin } from './mediaPlugin';
import { AiProvenanceTyping } from './aiProvenance';
import { previewDoubleClickedImage } from './previews';
import { selectImageBesideClick } from './imageMargins';
import { CaretHints } from './caretHints';
import { ClipboardMarkdown } from './clipboardMarkdown';
import { Placeholder } from './placeholder';

const blockViews = (services: () => EditorServices) =>
  Extension.create({
    name: 'mendrelBlockViews',
    addProseMirrorPlugins: () => [
      new Plugin({ props: { nodeViews: { ...mathNodeViews, ...htmlBlockNodeViews(services), ...taskItemNodeViews, ...mediaNodeViews } } }),
    ],
  });

const ImageClicks = Extension.create({
  name: 'mendrelImageClicks',
  addProseMirrorPlugins: () => [
    new Plugin({
      props: {
        handleDOMEvents: {
          mousedown: (view, event) => selectImageBesideClick(view, event),
          dblclick: (_view, event) => previewDoubleClickedImage(event),
        },
      },
    }),
  ],
});

const TableEditing = Extension.create({
  name: 'mendrelTableEditing',
  addProseMirrorPlugins: () => [tableEditing()],
});

export function renderedEditorExtensions(services: () => EditorServices) {
  const LinkClicks = Extension.create({
    name: 'mendrelLinkClicks',
    addProseMirrorPlugins: () => [new Plugin({ props: linkClicks(services) })],
  });
  const MediaIntake = Extension.create({
    name: 'mendrelMediaIntake',
    addProseMirrorPlugins() {
      return [mediaIntakePlugin(this.editor, services)];
    },
  });
  return [
    ...dialectExtensions(),
    UndoRedo,
    Dropcursor,
    TrailingNode,
    Placeholder,
    Typography,
    slashMenu(services),
    Autolink,
    MermaidCommandInput,
    PipeTableInput,
    MarkdownInput,
    WritingBehaviour,
    SoftBreaks,
    FadingDeletion,
    TableEditing,
    TableControls,
    CodeBlocks,
    Diagrams,
    blockViews(services),
    LinkClicks,
    ImageClicks,
    MediaIntake,
    AiProvenanceTyping,
    CaretHints,
    ClipboardMarkdown,
  ];
}
