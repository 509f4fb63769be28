// The live match estimate of the rule editor: 220 ms after the last change the
// rules are sent to query_assets; a change cancels the pending call and a
// reply that arrives after a newer evaluation is dropped.
import { useEffect, useRef, useState } from "react";
import { api } from "../../core/api";
import { errorText } from "../../shell";
import type { Match } from "./rules";

export type Estimate =
  | { state: "idle"; hint: string }
  | { state: "loading" }
  | { state: "ok"; count: number; names: string[] }
  | { state: "failed"; error: string };

export const ESTIMATE_DELAY_MS = 220;
export const NO_RULES_HINT = "添加至少一条条件后，会在这里实时预估匹配数量";

export function useEstimate(
  open: boolean,
  libraryId: number | null,
  rules: readonly unknown[],
  match: Match,
  conversionError: string | null,
): Estimate {
  const [estimate, setEstimate] = useState<Estimate>({ state: "idle", hint: "" });
  const seq = useRef(0);
  // Equal rule sets re-render often; only a real change starts an evaluation.
  const key = JSON.stringify({ rules, match });

  useEffect(() => {
    const mine = ++seq.current;
    if (!open || libraryId == null) return;
    if (conversionError) {
      setEstimate({ state: "idle", hint: conversionError });
      return;
    }
    if (rules.length === 0) {
      setEstimate({ state: "idle", hint: NO_RULES_HINT });
      return;
    }
    setEstimate({ state: "loading" });
    const query = JSON.parse(key) as { rules: unknown[]; match: Match };
    const timer = setTimeout(() => {
      api.queryAssets(libraryId, { rules: query.rules, match: query.match }).then(
        (assets) => {
          if (mine !== seq.current) return;
          const list = assets ?? [];
          setEstimate({ state: "ok", count: list.length, names: list.slice(0, 4).map((a) => a.name) });
        },
        (e) => {
          if (mine === seq.current) setEstimate({ state: "failed", error: errorText(e) });
        },
      );
    }, ESTIMATE_DELAY_MS);
    return () => clearTimeout(timer);
    // `rules` and `match` are covered by `key`.
  }, [open, libraryId, key, conversionError]);

  return estimate;
}
