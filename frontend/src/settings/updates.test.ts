import { describe, expect, it } from 'vitest';
import type { OpenSourceComponent, UpdateStatus } from '../bridge';
import { createUiTranslator } from '../i18n/translate';
import type { ToastRequest } from '../lib/toasts';
import { INITIAL_ABOUT, UpdatesController, type UpdatesEnv } from './updates';

const t = createUiTranslator('en');
const status = (change: Partial<UpdateStatus>): UpdateStatus =>
  ({ status: 'current', currentVersion: '1.0.0', latestVersion: null, ...change }) as UpdateStatus;
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function harness(app: Partial<UpdatesEnv['app']>, saveBeforeRestart = () => Promise.resolve(true)) {
  const toasts: ToastRequest[] = [];
  const controller = new UpdatesController({
    app: {
      checkForUpdates: () => Promise.reject(new Error('not scripted')),
      installUpdate: () => Promise.resolve(status({})),
      listOpenSourceComponents: () => Promise.resolve([]),
      getInfo: () => Promise.resolve(INITIAL_ABOUT),
      ...app,
    },
    toast: (toast) => toasts.push(toast),
    t,
    saveBeforeRestart,
  });
  return { controller, toasts, state: () => controller.getState() };
}

describe('the update check', () => {
  it.each([
    ['automatic', 'current', []],
    ['manual', 'current', ['toast.update.currentTitle']],
    ['automatic', 'available', ['toast.update.downloadStartedTitle']],
    ['automatic', 'downloaded', ['toast.update.readyTitle']],
    ['automatic', 'unavailable', []],
    ['manual', 'unavailable', ['toast.update.checkFailedTitle']],
  ] as const)('an %s check that answers %s says %j', async (trigger, answer, titles) => {
    const h = harness({ checkForUpdates: () => Promise.resolve(status({ status: answer, latestVersion: '1.1.0' })) });
    const checking = h.controller.runUpdateCheck(trigger);
    expect(h.state().checking).toBe(true);
    await checking;
    expect(h.state()).toMatchObject({ checking: false, status: { status: answer } });
    expect(h.toasts.map((toast) => toast.title)).toEqual(titles.map((key) => t(key)));
  });

  it('a rejected check keeps the status shown and says nothing', async () => {
    const h = harness({});
    h.controller.receiveStatus(status({ status: 'available', latestVersion: '2.0.0' }));
    await h.controller.runUpdateCheck('manual');
    expect(h.state()).toMatchObject({ checking: false, status: { status: 'available' } });
    expect(h.toasts).toEqual([]);
  });

  it('announces a downloaded update once per version', () => {
    const h = harness({});
    for (const version of ['2.0.0', '2.0.0', '2.1.0']) h.controller.receiveStatus(status({ status: 'downloaded', latestVersion: version }));
    h.controller.receiveStatus(status({ status: 'checking' }));
    expect(h.toasts.map((toast) => toast.type)).toEqual(['success', 'success']);
    expect(h.state().checking).toBe(true);
  });
});

describe('installing a downloaded update', () => {
  it('does not restart when a document could not be saved, and says why a failed restart failed', async () => {
    let installs = 0;
    const refused = harness({ installUpdate: async () => ((installs += 1), status({})) }, () => Promise.resolve(false));
    await refused.controller.installDownloadedUpdate();
    expect(installs).toBe(0);
    expect(refused.state().installing).toBe(false);

    const failing = harness({ installUpdate: () => Promise.reject(new Error('The package is gone.')) });
    await failing.controller.installDownloadedUpdate();
    expect(failing.state().installing).toBe(false);
    expect(failing.toasts).toEqual([{ type: 'info', title: 'Update Install Failed', description: 'The package is gone.' }]);
  });
});

describe('the licence list', () => {
  it('reads the components once, and a failed read says so and may be tried again', async () => {
    const components = [{ name: 'react' }] as OpenSourceComponent[];
    let reads = 0;
    const h = harness({
      listOpenSourceComponents: () => (++reads === 1 ? Promise.reject(new Error('')) : Promise.resolve(components)),
    });
    await h.controller.openLicenseList();
    expect(h.state()).toMatchObject({ licensesOpen: true, components: [], componentsLoading: false });
    expect(h.toasts.map((toast) => toast.description)).toEqual([t('toast.licenses.loadFailedDescription')]);

    h.controller.closeLicenses();
    const opening = h.controller.openLicenseList();
    void h.controller.openLicenseList();
    await opening;
    await h.controller.openLicenseList();
    expect(reads).toBe(2);
    expect(h.state()).toMatchObject({ licensesOpen: true, components });
  });

  it('takes the About information when the native side gives any', async () => {
    const h = harness({ getInfo: () => Promise.resolve({ version: '3.2.1' } as typeof INITIAL_ABOUT) });
    h.controller.loadAbout();
    await settle();
    expect(h.state().about).toEqual({ ...INITIAL_ABOUT, version: '3.2.1' });
  });
});
