import type { MendrelBridge } from './bridge';
import { AppShell } from './shell/AppShell';

export function App({ bridge }: { bridge: MendrelBridge }) {
  return <AppShell bridge={bridge} />;
}
