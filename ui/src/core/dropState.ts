// Which incoming names already exist directly inside a drop target.
import type { Asset } from "./types";
import { lastSegment } from "./filtering";

export interface DropRequest {
  kind: "import" | "move";
  paths: string[];
  assetIds: string[];
  target: string;
}

export interface DropState extends DropRequest {
  conflicts: string[];
  count: number;
}

export function computeDropState(req: DropRequest, allAssets: readonly Asset[]): DropState {
  const prefix = req.target ? req.target + "/" : "";
  const existing = new Set<string>();
  for (const a of allAssets) {
    if (!a.missing && a.rel_path.startsWith(prefix)) existing.add(a.rel_path.slice(prefix.length));
  }
  const byId = new Map(allAssets.map((a) => [a.id, a] as const));
  const incoming =
    req.kind === "import"
      ? req.paths.map((p) => lastSegment(p))
      : req.assetIds.map((id) => byId.get(id)?.name ?? "");
  const conflicts: string[] = [];
  for (const name of incoming) {
    if (name && existing.has(name) && !conflicts.includes(name)) conflicts.push(name);
  }
  return {
    ...req,
    conflicts,
    count: req.kind === "import" ? req.paths.length : req.assetIds.length,
  };
}
