// One exchange's steps: reasoning and tool rows, rendered answers and action cards.
import { useEffect, useRef, useState } from 'react';
import {
  AlertTriangle,
  Brain,
  Check,
  CircleAlert,
  FilePenLine,
  FileText,
  FolderTree,
  GitCommit,
  Globe,
  Link,
  Loader2,
  Play,
  Save,
  Search,
  SearchCode,
  Terminal,
  SquareTerminal,
  Wrench,
  type LucideIcon,
} from 'lucide-react';
import { markdownToHtml } from '../editor/markdown';
import { actionKey, summaryKey, type TimelineItem } from './conversation';

export type PaletteText = (key: string, params?: Record<string, string>) => string;

const ICONS: Record<string, LucideIcon> = {
  alert: AlertTriangle,
  brain: Brain,
  'file-pen-line': FilePenLine,
  'file-text': FileText,
  'folder-tree': FolderTree,
  globe: Globe,
  link: Link,
  play: Play,
  save: Save,
  search: Search,
  'search-code': SearchCode,
  terminal: Terminal,
  'terminal-square': SquareTerminal,
  'git-commit': GitCommit,
};

export function TimelineRow({ item, reasoning, text }: { item: TimelineItem; reasoning: boolean; text: PaletteText }) {
  const [open, setOpen] = useState(reasoning);
  const Icon = (Object.hasOwn(ICONS, item.icon) ? ICONS[item.icon] : undefined) ?? Wrench;
  const key = actionKey(item.action);
  const action = key ? text(key) : item.action;
  const summaryTextKey = item.summary === null ? undefined : summaryKey(item.summary);
  const summary = summaryTextKey ? text(summaryTextKey) : item.summary;
  const statusLabel = text(`agent.tool.status.${item.status}`);
  const StatusIcon = item.status === 'running' ? Loader2 : item.status === 'error' ? CircleAlert : Check;
  const expandable = item.openable && item.detail.trim() !== '';
  const detailId = `agent-tool-detail-${item.id}`;
  const line = (
    <>
      <Icon size={14} className="agent-tool-icon" aria-hidden="true" />
      <span className="agent-tool-action">{action}</span>
      {summary !== null && <span className="agent-tool-summary">{summary}</span>}
      <StatusIcon size={13} className={`agent-tool-status is-${item.status}`} aria-label={statusLabel} role="img" />
    </>
  );
  return (
    <div className={`agent-tool-row is-${reasoning ? 'thinking' : 'tool'} is-${item.status}`} data-item-id={item.id}>
      {expandable ? (
        <button
          type="button"
          className="agent-tool-line"
          aria-label={text('agent.tool.detailToggle', { action })}
          aria-expanded={open}
          aria-controls={detailId}
          onClick={() => setOpen((value) => !value)}
        >
          {line}
        </button>
      ) : (
        <div className="agent-tool-line">{line}</div>
      )}
      {expandable && open && (
        <pre className="agent-tool-detail" id={detailId}>
          <code>{item.detail}</code>
        </pre>
      )}
    </div>
  );
}

async function hydrateDiagrams(root: HTMLElement): Promise<void> {
  if (!root.querySelector('section[data-mendrel-mermaid]')) return;
  const { hydrateMermaidSections } = await import('../editor/rendered/diagrams');
  await hydrateMermaidSections(root);
}

/** An answer's Markdown, rendered and sanitised, with its diagrams drawn. */
export function AnswerMarkdown({ markdown }: { markdown: string }) {
  const ref = useRef<HTMLDivElement>(null);
  const html = markdownToHtml(markdown);
  useEffect(() => {
    if (ref.current) void hydrateDiagrams(ref.current);
  }, [html]);
  return <div ref={ref} className="agent-ai-markdown" dangerouslySetInnerHTML={{ __html: html }} />;
}

/** A card asking the user to confirm or give input; resolved, it becomes one line. */
export function InteractionCard({ part }: { part: Record<string, unknown> }) {
  const initial = part.status === 'resolved' ? (typeof part.resolvedText === 'string' ? part.resolvedText : 'Action resolved') : null;
  const [resolved, setResolved] = useState<string | null>(initial);
  const [value, setValue] = useState('');
  const input = part.kind === 'input';
  if (resolved !== null) {
    return (
      <div className="agent-interaction is-resolved">
        <Check size={13} aria-hidden="true" /> {resolved}
      </div>
    );
  }
  return (
    <div className="agent-interaction">
      <div className="agent-interaction-title">{typeof part.title === 'string' ? part.title : ''}</div>
      {typeof part.description === 'string' && <p>{part.description}</p>}
      {input && <input value={value} onChange={(event) => setValue(event.target.value)} />}
      <div className="agent-interaction-actions">
        <button type="button" onClick={() => setResolved('Action cancelled by user')}>
          Cancel
        </button>
        <button type="button" onClick={() => setResolved(input ? 'Input submitted' : 'Action confirmed')}>
          {input ? 'Submit' : 'Confirm'}
        </button>
      </div>
    </div>
  );
}
