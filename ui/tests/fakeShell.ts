// A scripted stand-in for the shell transport: per-command handlers, a call
// log, and deferred replies for ordering tests.
import { setTransport, type Transport } from "../src/shell";

export type Handler = (args: Record<string, any>) => unknown | Promise<unknown>;

export interface Deferred<T = unknown> {
  promise: Promise<T>;
  resolve(v: T): void;
  reject(e: unknown): void;
}

export function deferred<T = unknown>(): Deferred<T> {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export class FakeShell implements Transport {
  calls: { name: string; args: Record<string, any> }[] = [];
  handlers: Record<string, Handler> = {};
  /** Set to offer a list stream; without it the page asks the list command. */
  listUrl?: (libraryId: number) => string | null;
  private listeners = new Map<string, Set<(p: unknown) => void>>();

  on(name: string, h: Handler): this {
    this.handlers[name] = h;
    return this;
  }

  invoke(name: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ name, args: args as Record<string, any> });
    const h = this.handlers[name];
    if (!h) return Promise.resolve(null);
    try {
      return Promise.resolve(h(args as Record<string, any>));
    } catch (e) {
      return Promise.reject(e);
    }
  }

  listen(name: string, cb: (p: unknown) => void): () => void {
    let set = this.listeners.get(name);
    if (!set) this.listeners.set(name, (set = new Set()));
    set.add(cb);
    return () => set!.delete(cb);
  }

  emit(name: string, payload: unknown) {
    for (const cb of this.listeners.get(name) ?? []) cb(payload);
  }

  convertFileSrc(p: string): string {
    return "asset:" + p;
  }

  named(name: string) {
    return this.calls.filter((c) => c.name === name);
  }

  install(): this {
    setTransport(this);
    return this;
  }
}

export const flush = () => new Promise((r) => setTimeout(r, 0));
