// Task items with a real checkbox: clicking it checks or unchecks the item as an ordinary,
// undoable edit, written back as "- [x]" or "- [ ]".
import type { Node as PmNode } from '@tiptap/pm/model';
import type { EditorView, NodeView, ViewMutationRecord } from '@tiptap/pm/view';

class TaskItemView implements NodeView {
  dom: HTMLLIElement;
  contentDOM: HTMLDivElement;
  private readonly checkbox: HTMLInputElement;
  private readonly label: HTMLLabelElement;

  constructor(
    private node: PmNode,
    view: EditorView,
    getPos: () => number | undefined,
  ) {
    this.dom = document.createElement('li');
    this.dom.dataset.type = 'taskItem';
    this.label = document.createElement('label');
    this.label.contentEditable = 'false';
    this.checkbox = document.createElement('input');
    this.checkbox.type = 'checkbox';
    this.checkbox.tabIndex = -1;
    // The press neither moves the caret nor takes the focus: the click only toggles.
    this.checkbox.addEventListener('mousedown', (event) => event.preventDefault());
    this.checkbox.addEventListener('change', () => {
      const pos = getPos();
      if (!view.editable || pos === undefined) {
        this.checkbox.checked = this.node.attrs.checked as boolean;
        return;
      }
      view.dispatch(view.state.tr.setNodeMarkup(pos, undefined, { ...this.node.attrs, checked: this.checkbox.checked }));
    });
    this.label.append(this.checkbox);
    this.contentDOM = document.createElement('div');
    this.dom.append(this.label, this.contentDOM);
    this.show();
  }

  private show(): void {
    const checked = this.node.attrs.checked as boolean;
    this.dom.dataset.checked = String(checked);
    this.checkbox.checked = checked;
    this.checkbox.setAttribute('aria-label', checked ? 'Mark task as not done' : 'Mark task as done');
  }

  update(node: PmNode): boolean {
    if (node.type !== this.node.type) return false;
    this.node = node;
    this.show();
    return true;
  }

  stopEvent(event: Event): boolean {
    return this.label.contains(event.target as Node);
  }

  ignoreMutation(mutation: ViewMutationRecord): boolean {
    return mutation.type !== 'selection' && !this.contentDOM.contains(mutation.target);
  }
}

export const taskItemNodeViews = {
  taskItem: (node: PmNode, view: EditorView, getPos: () => number | undefined) => new TaskItemView(node, view, getPos),
};
