// Every command the bridge invokes is one the native command table registers. The native test
// CommandTable.WritesItsNamesForThePageTests writes the table's names to the build folder; the
// test command runs it first and names the file in MENDREL_COMMAND_NAMES, so there a missing
// file fails. Run alone, the check uses the build folder's file when there is one.
/// <reference types="node" />
import { existsSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { createBridge } from './bridge';
import { absentChannel, type NativeChannel } from './channel';

const required = process.env.MENDREL_COMMAND_NAMES;
const namesFile = required ?? fileURLToPath(new URL('../../../build/command-names.txt', import.meta.url));
const howToWrite = 'run `ctest -R CommandTable` in the build folder to write it';

/** Calls every method of a bridge once and returns, per method, the commands it invoked. */
async function commandsInvokedByEachMethod(): Promise<Map<string, string[]>> {
  let invoked: string[] = [];
  const channel: NativeChannel = {
    ...absentChannel,
    registerCallback: () => 1,
    // A chosen path, so the methods behind a dialog go on to their own command.
    invoke: (command) => {
      invoked.push(command);
      return Promise.resolve(command === 'plugin:event|listen' ? 1 : command === 'plugin:dialog|open' ? ['/a'] : null);
    },
  };
  const bridge = createBridge(channel, 'linux');
  const anyArgument = { data: [] };
  const byMethod = new Map<string, string[]>();
  for (const [area, methods] of Object.entries(bridge)) {
    for (const [name, method] of Object.entries(methods as Record<string, unknown>)) {
      if (typeof method !== 'function') continue;
      invoked = [];
      const result: unknown = (method as (...args: unknown[]) => unknown)(anyArgument, anyArgument, anyArgument, anyArgument);
      await Promise.resolve(result).catch(() => undefined);
      // A subscription or a stream is stopped too: stopping invokes commands of its own.
      await new Promise((resolve) => setTimeout(resolve, 0));
      if (typeof result === 'function') (result as () => void)();
      await new Promise((resolve) => setTimeout(resolve, 0));
      byMethod.set(`${area}.${name}`, invoked);
    }
  }
  return byMethod;
}

describe('the bridge against the native command table', () => {
  it.runIf(required !== undefined || existsSync(namesFile))('invokes only commands the table registers', async () => {
    expect(existsSync(namesFile), `${namesFile} is missing: ${howToWrite}`).toBe(true);
    const registered = new Set(readFileSync(namesFile, 'utf8').split('\n').filter(Boolean));
    const byMethod = await commandsInvokedByEachMethod();
    const unknown: string[] = [];
    for (const [method, commands] of byMethod) {
      expect(commands, `${method} invokes no command`).not.toEqual([]);
      unknown.push(...commands.filter((command) => !registered.has(command)).map((command) => `${method}: ${command}`));
    }
    expect(unknown, 'commands the native table does not register').toEqual([]);
  });
});
