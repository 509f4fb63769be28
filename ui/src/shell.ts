// The page's only door to the backend: command calls, backend events and the
// asset-URL mapping. Two transports exist — the native WebKit window and the
// loopback test bridge — and tests may install a fake one with setTransport.
//
// Contract kept by every transport:
//   invoke(name, args) resolves with the command's JSON reply, or rejects with
//   the command's error text as a plain string (never an Error object), so
//   callers can show it exactly as the backend wrote it. Large replies are
//   decoded in slices (jsonReply.ts), so a long list never blocks the page.
import { LARGE_REPLY, parseJsonYielding, readBodyYielding } from "./jsonReply";

export type EventCallback = (payload: unknown) => void;

export interface Transport {
  invoke(name: string, args: Record<string, unknown>): Promise<unknown>;
  /** Subscribe to a backend event; returns the unsubscribe function. */
  listen(name: string, cb: EventCallback): () => void;
  /** Turns an absolute local path into a URL the page can load. */
  convertFileSrc(absPath: string): string;
  /** Where the library's whole asset list streams from, when the transport offers it. */
  listUrl?(libraryId: number): string | null;
}

interface WebkitHandler {
  postMessage(msg: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { corvane?: WebkitHandler } };
    __CORVANE__?: { assetBase?: string; listBase?: string };
    __corvaneEvent?: (name: string, payload: unknown) => void;
  }
}

/** Turns whatever a transport rejected with into the raw error text. */
export function errorText(e: unknown): string {
  if (typeof e === "string") return e;
  if (e instanceof Error) return e.message;
  if (e && typeof e === "object" && "message" in e) return String((e as { message: unknown }).message);
  return String(e);
}

/** Event fan-out shared by the transports: name -> set of callbacks. */
class Listeners {
  private readonly byName = new Map<string, Set<EventCallback>>();

  add(name: string, cb: EventCallback): () => void {
    let set = this.byName.get(name);
    if (!set) {
      set = new Set();
      this.byName.set(name, set);
    }
    set.add(cb);
    return () => {
      set.delete(cb);
    };
  }

  emit(name: string, payload: unknown): void {
    const set = this.byName.get(name);
    if (!set) return;
    for (const cb of [...set]) {
      try {
        cb(payload);
      } catch (e) {
        console.error("[corvane] event listener failed:", name, e);
      }
    }
  }

  has(): boolean {
    return this.byName.size > 0;
  }
}

function parseReply(reply: unknown): Promise<unknown> | unknown {
  if (typeof reply !== "string") return reply ?? null;
  if (reply === "") return null;
  return parseJsonYielding(reply);
}

// The bridge's envelope of a successful reply, written around the value's text.
const BRIDGE_OK_PREFIX = '{"ok":true,"value":';

/** Native window: a script message handler with reply, events pushed by the shell. */
export function webkitTransport(handler: WebkitHandler, win: Window): Transport {
  const listeners = new Listeners();
  win.__corvaneEvent = (name, payload) => listeners.emit(name, payload);
  const assetBase = win.__CORVANE__?.assetBase ?? "";
  const listBase = win.__CORVANE__?.listBase ?? "";
  return {
    async invoke(name, args) {
      let reply: unknown;
      try {
        reply = await handler.postMessage({ cmd: name, args });
      } catch (e) {
        throw errorText(e);
      }
      return parseReply(reply);
    },
    listen: (name, cb) => listeners.add(name, cb),
    convertFileSrc: (absPath) => assetBase + encodeURIComponent(absPath),
    listUrl: (libraryId) => (listBase ? `${listBase}&libraryId=${libraryId}` : null),
  };
}

/** Test bridge: HTTP on the page's own loopback origin, events over SSE. */
export function bridgeTransport(token: string, fetchFn: typeof fetch = fetch.bind(globalThis)): Transport {
  const listeners = new Listeners();
  let source: EventSource | null = null;

  const connect = () => {
    if (source || typeof EventSource === "undefined") return;
    source = new EventSource("/events?token=" + encodeURIComponent(token));
    source.onmessage = (msg) => {
      try {
        const data = JSON.parse(msg.data) as { event?: string; payload?: unknown };
        if (typeof data.event === "string") listeners.emit(data.event, data.payload ?? null);
      } catch (e) {
        console.warn("[corvane] malformed event:", e);
      }
    };
  };

  return {
    async invoke(name, args) {
      let body: { ok?: boolean; value?: unknown; error?: unknown };
      try {
        const res = await fetchFn("/invoke/" + name, {
          method: "POST",
          headers: { "X-Corvane-Token": token, "Content-Type": "application/json" },
          body: JSON.stringify(args),
        });
        const text = await readBodyYielding(res);
        try {
          if (text.length >= LARGE_REPLY && text.startsWith(BRIDGE_OK_PREFIX) && text.endsWith("}")) {
            return (await parseJsonYielding(text.slice(BRIDGE_OK_PREFIX.length, -1))) ?? null;
          }
          body = JSON.parse(text);
        } catch {
          throw text || `HTTP ${res.status}`;
        }
      } catch (e) {
        throw errorText(e);
      }
      if (body && body.ok === true) return body.value ?? null;
      throw typeof body?.error === "string" ? body.error : String(body?.error ?? "");
    },
    listen(name, cb) {
      connect();
      return listeners.add(name, cb);
    },
    convertFileSrc: (absPath) =>
      "/asset?token=" + encodeURIComponent(token) + "&path=" + encodeURIComponent(absPath),
    listUrl: (libraryId) => `/list?token=${encodeURIComponent(token)}&libraryId=${libraryId}`,
  };
}

function detectTransport(): Transport {
  const handler = typeof window !== "undefined" ? window.webkit?.messageHandlers?.corvane : undefined;
  if (handler) return webkitTransport(handler, window);
  const token = typeof location !== "undefined" ? new URLSearchParams(location.search).get("token") ?? "" : "";
  return bridgeTransport(token);
}

let current: Transport | null = null;

// In the native window the event hook must exist before the shell's first push.
if (typeof window !== "undefined" && window.webkit?.messageHandlers?.corvane) current = detectTransport();

function transport(): Transport {
  if (!current) current = detectTransport();
  return current;
}

/** Replaces the transport (tests, or a page that wants to pick explicitly). */
export function setTransport(t: Transport | null): void {
  current = t;
}

export function invoke<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  let p: Promise<unknown>;
  try {
    p = transport().invoke(name, args);
  } catch (e) {
    return Promise.reject(errorText(e));
  }
  return p as Promise<T>;
}

export function listen(name: string, cb: EventCallback): () => void {
  return transport().listen(name, cb);
}

export function convertFileSrc(absPath: string): string {
  return transport().convertFileSrc(absPath);
}

export function listUrl(libraryId: number): string | null {
  return transport().listUrl?.(libraryId) ?? null;
}

/** Window file-drop event names, delivered with {paths, position} in physical pixels. */
export const DRAG_EVENTS = {
  enter: "corvane://drag-enter",
  over: "corvane://drag-over",
  drop: "corvane://drag-drop",
  leave: "corvane://drag-leave",
} as const;

