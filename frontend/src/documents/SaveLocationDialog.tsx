import { useEffect, useMemo, useRef } from 'react';
import { Check, Database, FilePlus, Folder } from 'lucide-react';
import { folderList } from '../workspace-tree/tree';
import { useDocuments, useDocumentsState } from './context';

/** Asks where an untitled document goes: a file name and a folder of the workspace. */
export function SaveLocationDialog() {
  const controller = useDocuments();
  const request = useDocumentsState((state) => state.saveLocation);
  const saving = useDocumentsState((state) => state.savingAs);
  const tree = useDocumentsState((state) => state.snapshot.tree);
  const folders = useMemo(() => folderList(tree), [tree]);
  const inputRef = useRef<HTMLInputElement>(null);
  const open = request !== null;

  useEffect(() => {
    if (open) inputRef.current?.focus();
  }, [open]);

  if (!request) return null;
  const selected = folders.find((folder) => folder.path === request.selectedFolderPath) ?? null;
  const canSave = request.fileName.trim() !== '' && request.selectedFolderPath !== null && !saving;

  return (
    <div
      className="save-location-overlay"
      onMouseDown={() => {
        if (!saving) controller.saving.closeSaveLocation();
      }}
    >
      <form
        className="save-location-dialog"
        aria-label="Save new markdown file"
        onMouseDown={(event) => event.stopPropagation()}
        onSubmit={(event) => {
          event.preventDefault();
          if (canSave) void controller.saving.saveAs();
        }}
      >
        <header className="save-location-header">
          <FilePlus size={18} aria-hidden="true" />
          <div>
            <h2>Save New File</h2>
            <p>Choose a folder inside the current Mendrel workspace.</p>
          </div>
        </header>
        <label htmlFor="save-location-file-name">File name</label>
        <input
          id="save-location-file-name"
          ref={inputRef}
          placeholder="Untitled.md"
          value={request.fileName}
          disabled={saving}
          onChange={(event) => controller.saving.updateSaveLocation({ fileName: event.target.value })}
        />
        <h3 className="save-location-section-title">Workspace folder</h3>
        <div className="save-location-list" role="listbox" aria-label="Workspace folders">
          {folders.map((folder) => {
            const isSelected = folder.path === request.selectedFolderPath;
            return (
              <button
                key={folder.id}
                type="button"
                role="option"
                aria-selected={isSelected}
                className={`save-location-option${isSelected ? ' selected' : ''}`}
                style={{ paddingLeft: 12 + 16 * folder.depth }}
                disabled={saving}
                onClick={() => controller.saving.updateSaveLocation({ selectedFolderPath: folder.path })}
              >
                {folder.source === 'database' ? <Database size={15} aria-hidden="true" /> : <Folder size={15} aria-hidden="true" />}
                <span className="save-location-option-text">
                  <span className="save-location-option-name">{folder.name}</span>
                  <span className="save-location-option-path">{folder.relativePath || folder.name}</span>
                </span>
                {isSelected && <Check className="save-location-check" size={15} aria-hidden="true" />}
              </button>
            );
          })}
        </div>
        <p className="save-location-summary">{selected ? selected.relativePath || selected.name : 'No workspace folder selected'}</p>
        <div className="save-location-actions">
          <button type="button" className="dialog-secondary-action" disabled={saving} onClick={() => controller.saving.closeSaveLocation()}>
            Cancel
          </button>
          <button type="submit" className="dialog-primary-action" disabled={!canSave}>
            {saving ? 'Saving...' : 'Save'}
          </button>
        </div>
      </form>
    </div>
  );
}
