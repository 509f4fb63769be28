// Subscriptions to the backend's update events. Each resolves to its
// unsubscribe function. ("scan-progress" has no listener in the interface.)
import { listen } from "../shell";

export interface UpdateProgress {
  phase: string;
  downloaded?: number;
  total?: number;
  percent?: number;
  error?: string | null;
}

export interface UpdateDone {
  ok: boolean;
  path?: string;
  sha256?: string;
  size?: number;
  version?: string;
  format?: string;
  cancelled?: boolean;
  error?: string | null;
}

type Unlisten = () => void;

function subscribe<T>(name: string, cb: (payload: T) => void): Promise<Unlisten> {
  try {
    return Promise.resolve(listen(name, (p) => cb(p as T)));
  } catch (e) {
    return Promise.reject(e);
  }
}

export const onUpdateProgress = (cb: (p: UpdateProgress) => void) => subscribe("update-progress", cb);
export const onUpdateDone = (cb: (p: UpdateDone) => void) => subscribe("update-done", cb);
export const onUpdateAvailable = (cb: (p: Record<string, unknown>) => void) => subscribe("update-available", cb);
