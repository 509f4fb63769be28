// Marks every case-insensitive occurrence of the search tokens in a text.
// Built from React elements only, so names can never become markup.
import type { ReactNode } from "react";

const escapeRegExp = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

export function buildTokenRegExp(tokens: readonly string[]): RegExp | null {
  const list = tokens.filter((t) => t.length > 0);
  if (!list.length) return null;
  const sorted = [...list].sort((a, b) => b.length - a.length).map(escapeRegExp);
  return new RegExp(`(${sorted.join("|")})`, "gi");
}

export function HighlightText({ text, tokens }: { text: string; tokens: readonly string[] }): ReactNode {
  const re = buildTokenRegExp(tokens);
  if (!re || !text) return text;
  const parts = text.split(re);
  // split with one capture group: odd indexes are the matches
  return parts.map((part, i) =>
    i % 2 === 1 ? (
      <mark key={i} className="hl">
        {part}
      </mark>
    ) : (
      part
    ),
  );
}
