/**
 * Transaction meta of changes that are not the user's edits (loading content, placing the cursor
 * for the owner, resolved media): the editor reports none of them as an edit.
 */
export const SILENT_CHANGE = 'mendrelSilentChange';
