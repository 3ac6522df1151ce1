import { describe, expect, it } from 'vitest';
import { createBridge } from '../bridge/bridge';
import { absentChannel, type NativeChannel } from '../bridge/channel';
import type { MendrelBridge } from '../bridge';
import {
  formForRemoteConfig,
  INITIAL_REMOTE_CONFIG,
  INITIAL_REMOTE_FORM,
  INITIAL_SYNC_STATUS,
  INITIAL_SYNC_SWITCHES,
  RemoteController,
  type RemoteState,
} from './remote';

const SAVED = {
  ...INITIAL_REMOTE_CONFIG,
  organizationSlug: 'acme',
  region: 'eu-west-2',
  patSaved: true,
  databasePasswordSaved: true,
  status: 'initialized',
  statusCode: 4,
};

describe('formForRemoteConfig', () => {
  it.each([
    [
      'saved secrets are masked',
      INITIAL_REMOTE_FORM,
      SAVED,
      { databasePassword: '********', organizationSlug: 'acme', personalAccessToken: '********', region: 'eu-west-2' },
    ],
    ['no row keeps the empty form', INITIAL_REMOTE_FORM, INITIAL_REMOTE_CONFIG, INITIAL_REMOTE_FORM],
    [
      'typed secrets give way, slug and region stay without a value',
      { databasePassword: 'typed', organizationSlug: 'typed-org', personalAccessToken: 'typed', region: '' },
      { ...INITIAL_REMOTE_CONFIG, region: '' },
      { databasePassword: '', organizationSlug: 'typed-org', personalAccessToken: '', region: 'us-east-1' },
    ],
  ])('%s', (_name, form, config, expected) => {
    expect(formForRemoteConfig(form, config)).toEqual(expected);
  });
});

async function readAtStart(bridge: MendrelBridge): Promise<RemoteState> {
  const remote = new RemoteController(bridge);
  remote.loadAtStart();
  await new Promise((resolve) => setTimeout(resolve, 0));
  return remote.getState();
}

describe('RemoteController', () => {
  it('applies each answer and leaves a rejected read at its initial value', async () => {
    const invoked: string[] = [];
    const channel: NativeChannel = {
      ...absentChannel,
      invoke: (command) => {
        invoked.push(command);
        if (command === 'settings_get_remote_config') return Promise.resolve(SAVED);
        if (command === 'remote_get_sync_status') return Promise.resolve({ ...INITIAL_SYNC_STATUS, failedCount: 2 });
        return Promise.reject('Unable to read the switches.');
      },
    };
    const state = await readAtStart(createBridge(channel, 'linux'));
    expect(invoked.sort()).toEqual(['remote_get_sync_status', 'settings_get_remote_config', 'settings_get_remote_sync_config']);
    expect(state.config).toEqual(SAVED);
    expect(state.form).toEqual({
      databasePassword: '********',
      organizationSlug: 'acme',
      personalAccessToken: '********',
      region: 'eu-west-2',
    });
    expect(state.switches).toEqual(INITIAL_SYNC_SWITCHES);
    expect(state.status.failedCount).toBe(2);
  });
});
