import { Component, type ErrorInfo, type ReactNode } from 'react';
import { FileText, RefreshCw } from 'lucide-react';
import { ShellContext, type ShellServices } from '../shell/ShellContext';
import type { UiTextKey } from '../i18n/translate';

const ENGLISH: Record<string, string> = {
  'editor.error.title': 'Editor Recovery',
  'editor.error.description': 'Switch files or retry this pane. Your open tabs remain available.',
  'editor.error.retry': 'Retry Editor',
};

interface Props {
  children: ReactNode;
}

interface State {
  error: Error | null;
}

/** Shows a recovery panel in place of an editor that failed to render. Keyed like its editor. */
export class EditorRecovery extends Component<Props, State> {
  static override contextType = ShellContext;
  declare context: ShellServices | null;
  override state: State = { error: null };

  private text(key: UiTextKey): string {
    return this.context?.t(key) ?? ENGLISH[key];
  }

  static getDerivedStateFromError(error: unknown): State {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  override componentDidCatch(error: Error, info: ErrorInfo): void {
    console.error('[Mendrel Editor Error]', {
      componentStack: info.componentStack,
      message: error.message,
      stack: error.stack,
    });
  }

  override render() {
    const { error } = this.state;
    if (!error) return this.props.children;
    return (
      <div className="empty-editor-state editor-recovery" role="alert" data-error={error.message}>
        <FileText className="empty-editor-icon" size={40} strokeWidth={1.5} aria-hidden="true" />
        <h2>{this.text('editor.error.title')}</h2>
        <p>{this.text('editor.error.description')}</p>
        <button type="button" className="dialog-primary-action" onClick={() => this.setState({ error: null })}>
          <RefreshCw size={15} aria-hidden="true" />
          {this.text('editor.error.retry')}
        </button>
      </div>
    );
  }
}
