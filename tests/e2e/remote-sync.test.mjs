// Remote sync in the real app (the test-seam build): the project is set up against a
// Management stand-in and PostgreSQL 15, its data and Storage APIs answered by the
// project stand-in over the real mirror tables. Edits reach the remote tables on
// background passes, remote changes come back, changes on both sides keep both
// texts, and an app killed in the middle of a pass loses no queued item.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, realpathSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { after, before, describe, test } from 'node:test';

import { freshEnvironment, PYTHON, ROOT, startApp, stopProcess, waitFor } from './harness.mjs';

const TOKEN = 'sbp_sync_e2e_token_81d2';
const PASSWORD = 'sync-e2e-db-pass-2b7c';
const SECRET_KEY = 'sb_secret_sync_e2e_5ae0';
const REF = 'mendrelsyncendtoenda';
const PROJECT = { name: 'mendrel', organization_slug: 'acme', ref: REF, status: 'ACTIVE_HEALTHY', database: { host: `db.${REF}.supabase.test` } };
const sha256 = (text) => createHash('sha256').update(text).digest('hex');

async function startStandIn(script, args) {
  const child = spawn(PYTHON, [join(ROOT, 'tests/remote', script), ...args], { stdio: ['pipe', 'pipe', 'inherit'] });
  const firstLine = await new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).once('line', resolve);
    child.once('exit', () => reject(new Error(`${script} ended`)));
    setTimeout(() => reject(new Error(`${script} did not start`)), 10_000);
  });
  return { child, origin: `http://127.0.0.1:${Number(firstLine)}` };
}

describe('remote sync', () => {
  let app;
  let env;
  let management;
  let project;
  let database;
  let port;
  let workspace;

  const sql = (query) =>
    execFileSync('psql', [`host=127.0.0.1 port=${port} user=postgres dbname=postgres sslmode=require`, '-tAc', query], {
      env: { ...process.env, PGPASSWORD: PASSWORD },
      encoding: 'utf8',
    }).trim();
  const control = async (path, body) => {
    const reply = await fetch(project.origin + path, { method: body ? 'POST' : 'GET', body: body && JSON.stringify(body) });
    const text = await reply.text();
    return text ? JSON.parse(text) : null;
  };
  const call = async (command, args = {}) => {
    const answer = await app.invoke(command, args);
    assert.equal(answer.ok, true, `${command}: ${JSON.stringify(answer.error)}`);
    return answer.value;
  };
  const remoteOf = (path, column) => sql(`SELECT ${column} FROM mendrel_remote_documents WHERE source_key = 'filesystem:${path}'`);
  const waitForRemote = (query, expected, what) => waitFor(() => (sql(query) === expected ? true : null), { what, timeoutMs: 30_000 });
  const startSeamApp = async () => {
    app = await startApp({ env });
    await app.waitUntilShown();
  };

  before(async () => {
    const work = mkdtempSync(join(process.env.MENDREL_TEST_TMP ?? join(ROOT, 'build', 'test-tmp'), 'e2e-remote-sync-'));
    database = join(work, 'postgres');
    mkdirSync(database);
    execFileSync('bash', [join(ROOT, 'tests/remote/postgres_server.sh'), 'start', database, PASSWORD, REF], { timeout: 60_000 });
    port = Number(readFileSync(join(database, 'port'), 'utf8'));

    const scriptFile = join(work, 'script.json');
    writeFileSync(
      scriptFile,
      JSON.stringify({
        'GET /v1/organizations/acme': [{ status: 200, json: { slug: 'acme' } }],
        'GET /v1/organizations/acme/projects': [{ status: 200, json: [] }],
        'POST /v1/projects': [{ status: 201, json: PROJECT }],
        [`GET /v1/projects/${REF}`]: [{ status: 200, json: PROJECT }],
        [`GET /v1/projects/${REF}/api-keys?reveal=true`]: [{ status: 200, json: [{ name: 'default', api_key: 'sb_publishable_sync_e2e' }, { name: 'default', api_key: SECRET_KEY }] }],
      }),
    );
    management = await startStandIn('supabase_stand_in.py', [scriptFile]);
    const storage = join(work, 'storage');
    mkdirSync(storage);
    project = await startStandIn('project_stand_in.py', [String(port), PASSWORD, SECRET_KEY, storage]);

    const endpointsFile = join(work, 'endpoints.json');
    writeFileSync(
      endpointsFile,
      JSON.stringify({
        managementApiOrigin: management.origin,
        projectOrigin: project.origin,
        poolerDomain: 'pooler.supabase.test',
        databasePorts: { direct: port, sessionPooler: port, transactionPooler: port },
        databaseHostAddress: '127.0.0.1',
        databaseCaFile: join(database, 'ca.pem'),
        waitMs: 20,
      }),
    );
    workspace = join(work, 'notes');
    mkdirSync(workspace);
    workspace = realpathSync(workspace);
    env = freshEnvironment('remote-sync', { MENDREL_TEST_REMOTE_ENDPOINTS: endpointsFile });
    await startSeamApp();
    await call('settings_save_remote_config', { config: { organizationSlug: 'acme', personalAccessToken: TOKEN, databasePassword: PASSWORD } });
    const created = await call('remote_create_mendrel_project', { config: { organizationSlug: 'acme' } });
    assert.equal(created.config.status, 'initialized');
    await call('workspace_add_folders', { folderPaths: [workspace] });
  });
  after(async () => {
    await app?.stop();
    for (const standIn of [management, project]) if (standIn) await stopProcess(standIn.child);
    if (database) execFileSync('bash', [join(ROOT, 'tests/remote/postgres_server.sh'), 'stop', database]);
  });

  test('an edit in a database workspace reaches the remote tables', async () => {
    const journal = await call('workspace_create_database_workspace', { name: 'Journal' });
    const entry = await call('workspace_create_entry', { parentPath: journal.path, entryType: 'file', name: 'day.md' });
    await call('workspace_save_markdown', { filePath: entry.path, content: '# A day\n\nWritten in the app.\n' });
    await waitForRemote("SELECT count(*) FROM mendrel_remote_workspaces WHERE name = 'Journal' AND status = 0", '1', 'the workspace row');
    await waitForRemote("SELECT content FROM mendrel_remote_documents WHERE name = 'day.md'", '# A day\n\nWritten in the app.', 'the entry row');
  });

  test('a disk document goes up, and a remote change comes back', async () => {
    const path = join(workspace, 'plan.md');
    writeFileSync(path, 'local plan\n');
    await call('workspace_read_markdown', { filePath: path });
    await waitForRemote(`SELECT content FROM mendrel_remote_documents WHERE source_key = 'filesystem:${path}'`, 'local plan', 'the document row');

    sql(`UPDATE mendrel_remote_documents SET content = 'remote plan', content_hash = '${sha256('remote plan')}' WHERE source_key = 'filesystem:${path}'`);
    await waitFor(async () => (await app.invoke('workspace_read_markdown', { filePath: path }), readFileSync(path, 'utf8') === 'remote plan' || null), {
      what: 'the remote text in the file',
      timeoutMs: 30_000,
    });
  });

  test('a change on both sides keeps both texts', async () => {
    const path = join(workspace, 'both.md');
    writeFileSync(path, 'first\n');
    await call('workspace_read_markdown', { filePath: path });
    await waitForRemote(`SELECT content FROM mendrel_remote_documents WHERE source_key = 'filesystem:${path}'`, 'first', 'the first push');

    sql(`UPDATE mendrel_remote_documents SET content = 'remote side', content_hash = '${sha256('remote side')}' WHERE source_key = 'filesystem:${path}'`);
    await call('workspace_save_markdown', { filePath: path, content: 'local side\n' });
    await waitForRemote(`SELECT content FROM mendrel_remote_documents WHERE source_key = 'filesystem:${path}'`, 'local side', 'the local text remote');
    assert.equal(readFileSync(path, 'utf8'), 'local side\n');
    const copies = readdirSync(workspace).filter((name) => name.startsWith('both.remote-conflict-'));
    assert.equal(copies.length, 1, JSON.stringify(copies));
    assert.equal(readFileSync(join(workspace, copies[0]), 'utf8'), 'remote side');
    const status = await call('remote_get_sync_status');
    assert.equal(status.conflictCount, 0);
    assert.equal(status.lastError, '');
  });

  test('a deleted document is marked deleted remotely, its text kept', async () => {
    const path = join(workspace, 'old.md');
    writeFileSync(path, 'old text\n');
    await call('workspace_read_markdown', { filePath: path });
    await waitForRemote(`SELECT status FROM mendrel_remote_documents WHERE source_key = 'filesystem:${path}'`, '0', 'the document row');
    await call('workspace_delete_entry', { filePath: path });
    await waitForRemote(`SELECT status FROM mendrel_remote_documents WHERE source_key = 'filesystem:${path}'`, '1', 'the deletion mark');
    assert.notEqual(remoteOf(path, 'deleted_at'), '');
    assert.equal(remoteOf(path, 'content'), 'old text');
  });

  test('a save while the pass sends the document is never shown synced, and its text ends remote', async () => {
    const path = join(workspace, 'race.md');
    writeFileSync(path, 'opened\n');
    await control('/__hold', { method: 'POST', prefix: '/rest/v1/mendrel_remote_documents' });
    await call('workspace_read_markdown', { filePath: path });
    await waitFor(async () => ((await control('/__held')) > 0 ? true : null), { what: 'the held upsert', timeoutMs: 30_000 });
    await call('workspace_save_markdown', { filePath: path, content: 'saved during the pass\n' });
    await control('/__release', {});
    await waitForRemote(`SELECT content FROM mendrel_remote_documents WHERE source_key = 'filesystem:${path}'`, 'saved during the pass', 'the saved text remote');
    const status = await waitFor(async () => {
      const answer = await call('remote_get_sync_status');
      return answer.running ? null : answer;
    }, { what: 'the pass to end', timeoutMs: 30_000 });
    assert.equal(status.pendingPushCount, 0);
  });

  test('an app killed in the middle of a pass loses no queued item', async () => {
    const path = join(workspace, 'killed.md');
    writeFileSync(path, 'before the kill\n');
    await control('/__hold', { method: 'POST', prefix: '/rest/v1/mendrel_remote_documents' });
    await call('workspace_read_markdown', { filePath: path });
    await waitFor(async () => ((await control('/__held')) > 0 ? true : null), { what: 'the held upsert', timeoutMs: 30_000 });
    const pid = await app.appPid();
    process.kill(pid, 'SIGKILL');
    await app.stop().catch(() => {});
    // The held request is dropped unanswered by the database: only a new pass can bring the text.
    await control('/__release', { drop: true });

    await startSeamApp();
    await waitForRemote(`SELECT content FROM mendrel_remote_documents WHERE source_key = 'filesystem:${path}'`, 'before the kill', 'the text after the restart');
    const status = await waitFor(async () => {
      const answer = await call('remote_get_sync_status');
      return answer.pendingPushCount === 0 && !answer.running ? answer : null;
    }, { what: 'an idle queue', timeoutMs: 30_000 });
    assert.equal(status.failedCount, 0);
    await app.screenshot('remote-sync-after-restart');
  });
});
