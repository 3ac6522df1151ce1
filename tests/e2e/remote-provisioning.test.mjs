// Remote sync set-up in the real app (the test-seam build) against a scripted Management
// API stand-in and PostgreSQL 15 over verified TLS: save a configuration, create the
// project, test the connection, and find it initialized after a restart. No secret may
// reach the data folder, the app's output or an answer.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { folderBytes, freshEnvironment, ROOT, startApp, startStandIn, stopProcess, waitFor } from './harness.mjs';

const TOKEN = 'sbp_e2e_token_3c9a77d1';
const PASSWORD = 'e2e-db-pass-61f0b2';
const SECRET_KEY = 'sb_secret_e2e_4d8e1a90';
const REF = 'mendrelendtoendrefab';
const SECRETS = [TOKEN, PASSWORD, SECRET_KEY];
const PROJECT = {
  name: 'mendrel',
  organization_slug: 'acme',
  ref: REF,
  status: 'ACTIVE_HEALTHY',
  database: { host: `db.${REF}.supabase.test` },
};

describe('remote project set-up', () => {
  let app;
  let env;
  let standIn;
  let database;
  const answers = [];
  let earlierOutput = '';

  const startSeamApp = async () => {
    app = await startApp({ env });
    await app.waitUntilShown();
  };
  const call = async (path, ...args) => {
    const answer = await app.bridge(path, ...args);
    answers.push(answer);
    assert.equal(answer.ok, true, `${path}: ${answer.error}`);
    return answer.value;
  };

  before(async () => {
    const work = mkdtempSync(join(process.env.MENDREL_TEST_TMP ?? join(ROOT, 'build', 'test-tmp'), 'e2e-remote-peers-'));
    database = join(work, 'postgres');
    execFileSync('mkdir', ['-p', database]);
    execFileSync('bash', [join(ROOT, 'tests/remote/postgres_server.sh'), 'start', database, PASSWORD, REF], { timeout: 60_000 });
    const port = Number(readFileSync(join(database, 'port'), 'utf8'));

    const scriptFile = join(work, 'script.json');
    writeFileSync(
      scriptFile,
      JSON.stringify({
        'GET /v1/organizations/acme': [{ status: 200, json: { slug: 'acme' } }],
        'GET /v1/organizations/acme/projects': [{ status: 200, json: [] }],
        'POST /v1/projects': [{ status: 201, json: { ...PROJECT, status: 'COMING_UP' } }],
        [`GET /v1/projects/${REF}`]: [{ status: 200, json: { ...PROJECT, status: 'COMING_UP' } }, { status: 200, json: PROJECT }],
        [`GET /v1/projects/${REF}/api-keys?reveal=true`]: [
          {
            status: 200,
            json: [
              { name: 'default', api_key: 'sb_publishable_e2e' },
              { name: 'default', api_key: SECRET_KEY },
            ],
          },
        ],
        'GET /rest/v1/mendrel_remote_workspaces?select=id&limit=1': [{ status: 200, json: [] }],
      }),
    );
    standIn = await startStandIn('remote/supabase_stand_in.py', [scriptFile]);

    const endpointsFile = join(work, 'endpoints.json');
    writeFileSync(
      endpointsFile,
      JSON.stringify({
        managementApiOrigin: standIn.origin,
        projectOrigin: standIn.origin,
        poolerDomain: 'pooler.supabase.test',
        databasePorts: { direct: port, sessionPooler: port, transactionPooler: port },
        databaseHostAddress: '127.0.0.1',
        databaseCaFile: join(database, 'ca.pem'),
        waitMs: 20,
      }),
    );
    env = freshEnvironment('remote-provisioning', { MENDREL_TEST_REMOTE_ENDPOINTS: endpointsFile });
    await startSeamApp();
  });
  after(async () => {
    await app?.stop();
    if (standIn) await stopProcess(standIn.child);
    if (database) execFileSync('bash', [join(ROOT, 'tests/remote/postgres_server.sh'), 'stop', database]);
  });

  test('a saved configuration creates, initializes and tests the project', async () => {
    const saved = await call('settings.saveRemoteConfig', { organizationSlug: 'acme', personalAccessToken: TOKEN, databasePassword: PASSWORD });
    assert.equal(saved.status, 'configured');
    assert.equal(saved.patSaved, true);

    const created = await call('remote.createMendrelProject', { organizationSlug: 'acme', personalAccessToken: '********', databasePassword: '********' });
    assert.equal(created.reusedExistingProject, false);
    assert.equal(created.config.status, 'initialized');
    assert.equal(created.config.projectUrl, standIn.origin);
    assert.equal(created.config.databaseHost, PROJECT.database.host);
    assert.equal(created.config.secretKeySaved, true);

    const tested = await call('remote.testConnection');
    assert.equal(tested.status, 'initialized');

    // The mirror tables exist in the database, reached over TLS with the project's password.
    const tables = execFileSync(
      'psql',
      [`host=127.0.0.1 port=${readFileSync(join(database, 'port'), 'utf8').trim()} user=postgres dbname=postgres sslmode=require`, '-tAc',
        "SELECT count(*) FROM information_schema.tables WHERE table_name LIKE 'mendrel_remote_%'"],
      { env: { ...process.env, PGPASSWORD: PASSWORD }, encoding: 'utf8' },
    );
    assert.equal(tables.trim(), '4');
  });

  test('after a restart the project is still initialized and no secret was written', async () => {
    earlierOutput += app.output.text;
    await app.stop();
    await startSeamApp();
    const config = await waitFor(async () => {
      const answer = await call('settings.getRemoteConfig');
      return answer?.status === 'initialized' ? answer : null;
    }, { what: 'the initialized configuration' });
    assert.equal(config.organizationSlug, 'acme');
    assert.equal(config.patSaved && config.databasePasswordSaved && config.secretKeySaved, true);
    await app.screenshot('remote-provisioning-after-restart');

    // The settings offer no remote section in this version.
    await waitFor(() => app.execute("document.querySelector('.sidebar-footer .nav-btn')?.click(); return document.querySelector('.settings-nav-item') !== null;"), {
      what: 'the settings window',
    });
    const sections = await app.execute("return [...document.querySelectorAll('.settings-nav-item')].map((item) => item.textContent);");
    assert.ok(sections.length > 3 && !sections.some((text) => /remote/i.test(text)), JSON.stringify(sections));

    const written = folderBytes(env.XDG_DATA_HOME.replace(/\/$/, ''));
    const output = earlierOutput + app.output.text;
    const answered = JSON.stringify(answers);
    for (const secret of SECRETS) {
      assert.equal(written.includes(secret), false, `${secret} in the data folder`);
      assert.equal(output.includes(secret), false, `${secret} in the output`);
      assert.equal(answered.includes(secret), false, `${secret} in an answer`);
    }
  });
});
