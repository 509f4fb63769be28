// Small tools of the automation, the self-test and the scripted states:
// pauses, polling, typing the way a user's typing reaches the page, and
// finding buttons by their text.

export const pause = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

/** Tests `cond` every 60 ms until it holds or `limitMs` passed; answers the last test. */
export async function poll<T>(cond: () => T, limitMs = 5000): Promise<T> {
  const end = Date.now() + limitMs;
  for (;;) {
    let v: T;
    try {
      v = cond();
    } catch {
      v = undefined as T;
    }
    if (v || Date.now() >= end) return v;
    await pause(60);
  }
}

/** Sets an input's value through the element's native setter and fires a bubbling "input" event. */
export function typeInto(el: HTMLInputElement | HTMLTextAreaElement, text: string): void {
  const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  const setter = Object.getOwnPropertyDescriptor(proto, "value")?.set;
  if (setter) setter.call(el, text);
  else el.value = text;
  el.dispatchEvent(new Event("input", { bubbles: true }));
}

const textOf = (el: Element) => (el.textContent ?? "").replace(/\s+/g, " ").trim();

/** The first button under `root` whose text contains `text`. */
export function buttonIn(root: ParentNode, text: string): HTMLButtonElement | null {
  for (const b of root.querySelectorAll("button")) if (textOf(b).includes(text)) return b as HTMLButtonElement;
  return null;
}

/**
 * The first button whose text contains `text`, looked for in the topmost open
 * dialog first (the last one in the document), then in the whole page: a
 * dialog stacked over another must win over the one below it.
 */
export function findButton(text: string, doc: Document = document): HTMLButtonElement | null {
  const dialogs = [...doc.querySelectorAll('[role="dialog"], [role="alertdialog"]')];
  for (let i = dialogs.length - 1; i >= 0; i--) {
    const b = buttonIn(dialogs[i], text);
    if (b) return b;
  }
  return buttonIn(doc, text);
}

export const byTestId = (id: string, doc: Document = document): HTMLElement | null =>
  doc.querySelector(`[data-testid="${id.replace(/["\\]/g, "\\$&")}"]`);

export const collapseBlanks = (s: string) => s.replace(/\s+/g, " ").trim();

/** Types into the field with this test id once it exists (after its dialog reset its own text). */
export async function typeIntoField(testId: string, text: string, missing: string, limitMs = 2500): Promise<void> {
  const input = await poll(() => byTestId(testId) as HTMLInputElement | null, limitMs);
  if (!input) throw missing;
  await pause(80);
  typeInto(input, text);
  await pause(60);
}
