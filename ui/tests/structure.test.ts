// The page's modules import one another without a circle: a module on a
// circle can run before a value it imports is defined, and the lazy chunks
// (self-test, scripted states) must not drag the boot sequence back in.
import { describe, expect, it } from "vitest";
import { existsSync, readFileSync, readdirSync, statSync } from "node:fs";
import path from "node:path";

const SRC = path.resolve(__dirname, "../src");

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) return sources(p);
    return /\.tsx?$/.test(e.name) ? [p] : [];
  });
}

/**
 * Relative imports of a file, static, re-exported and dynamic, resolved to
 * files; type-only imports too unless `withTypes` is false (the compiler
 * erases them, so they never make a module run before another, but a circle
 * through them still ties the modules on it into one).
 */
function importsOf(file: string, withTypes = true): string[] {
  const source = readFileSync(file, "utf8");
  const text = withTypes ? source : source.replace(/^\s*(?:import|export)\s+type\b[^;]*;/gm, "");
  const specs = [...text.matchAll(/(?:\bfrom\s*|\bimport\s*\(\s*|^\s*import\s+)["'](\.[^"']+)["']/gm)].map((m) => m[1]);
  return specs.flatMap((spec) => {
    const base = path.resolve(path.dirname(file), spec);
    const hit = [base, `${base}.ts`, `${base}.tsx`].find((c) => existsSync(c) && statSync(c).isFile());
    return hit && /\.tsx?$/.test(hit) ? [hit] : [];
  });
}

/** One import circle, as a list of files relative to src/, or null. */
function findCircle(graph: Map<string, string[]>): string[] | null {
  const state = new Map<string, "open" | "done">();
  const trail: string[] = [];
  const visit = (f: string): string[] | null => {
    state.set(f, "open");
    trail.push(f);
    for (const d of graph.get(f) ?? []) {
      if (state.get(d) === "open") return [...trail.slice(trail.indexOf(d)), d];
      if (!state.has(d)) {
        const c = visit(d);
        if (c) return c;
      }
    }
    trail.pop();
    state.set(f, "done");
    return null;
  };
  for (const f of graph.keys()) {
    if (state.has(f)) continue;
    const c = visit(f);
    if (c) return c.map((p) => path.relative(SRC, p));
  }
  return null;
}

describe("module structure", () => {
  it.each([
    ["imports that run", false],
    ["type-only imports included", true],
  ])("has no import circle (%s)", (_label, withTypes) => {
    const graph = new Map(sources(SRC).map((f) => [f, importsOf(f, withTypes)]));
    expect(graph.size).toBeGreaterThan(50);
    expect(findCircle(graph)).toBeNull();
  });

  it("follows the dynamic imports of the lazy chunks", () => {
    const lazy = importsOf(path.join(SRC, "app/slots.tsx")).map((p) => path.relative(SRC, p));
    expect(lazy).toEqual(expect.arrayContaining(["automation/uiselftest.ts", "automation/uistates.ts"]));
  });
});
