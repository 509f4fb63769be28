// Browser tests of what only the real page shows about the detail panel and
// the toolbar: the palette after switching assets, previews that must not be
// clipped by their box, and the sort chooser's label at two window sizes.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { openLibrary, pdfBytes, pngBytes, skipReason, tempDir } from "./support/harness.mjs";

const skip = skipReason() ?? (spawnSync("ffmpeg", ["-version"]).status === 0 ? null : "ffmpeg is not installed");
const opts = { skip: skip ?? false };

const RED = [220, 30, 30];

/** A red 4:3 picture, a blue 4:3 video and a portrait PDF page. */
function previewLibrary() {
  const root = path.join(tempDir("corvane-e2e-lib-"), "预览样例");
  mkdirSync(root, { recursive: true });
  writeFileSync(path.join(root, "red.png"), pngBytes(400, 300, RED, RED));
  writeFileSync(path.join(root, "portrait.pdf"), pdfBytes("Heading at the top"));
  const clip = spawnSync("ffmpeg", [
    "-v", "error", "-f", "lavfi", "-i", "color=c=0x1e3cdc:s=320x240:d=2:r=25",
    "-c:v", "libx264", "-pix_fmt", "yuv420p", "-movflags", "+faststart", path.join(root, "blue.mp4"),
  ]);
  if (clip.status !== 0) throw new Error("ffmpeg could not make the clip: " + clip.stderr);
  return root;
}

async function showInPanel(page, name) {
  await page.locator(".asset-card", { has: page.locator(".card-name", { hasText: name }) }).click();
  await page.waitForFunction((n) => document.querySelector(".detail-panel .dp-name")?.textContent === n, name);
}

/** The colour texts of the panel's swatches once the palette is determined. */
async function swatches(page) {
  await page.waitForSelector(".detail-panel button.dp-swatch", { timeout: 15000 });
  return page.locator(".detail-panel button.dp-swatch").evaluateAll((els) => els.map((e) => e.title.replace("复制 ", "")));
}

const channels = (hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));

describe("detail panel", () => {
  let session;
  let page;

  before(async () => {
    if (skip) return;
    session = await openLibrary(previewLibrary());
    page = session.page;
  });

  after(async () => await session?.close());

  it("shows the palette of the asset on display, not of the one shown before", opts, async () => {
    await showInPanel(page, "blue.mp4");
    const blue = await swatches(page);
    assert.ok(blue.length > 0 && blue.every((c) => channels(c)[2] > channels(c)[0]), `video palette ${blue}`);
    await showInPanel(page, "red.png");
    await page.waitForFunction(() => !document.querySelector(".detail-panel .dp-swatch.placeholder"));
    const red = await swatches(page);
    assert.ok(red.length > 0, "no colours for the picture");
    for (const c of red) {
      const [r, g, b] = channels(c);
      assert.ok(r > g + 100 && r > b + 100, `picture palette ${red}`);
    }
  });

  it("shows the whole preview of a picture, a video and a PDF page, scaled to fit its box", opts, async () => {
    const cases = [
      ["red.png", 'img[data-preview="image"]'],
      ["blue.mp4", 'video[data-preview="video"]'],
      ["portrait.pdf", 'img[data-preview="pdf"]'],
    ];
    for (const [name, selector] of cases) {
      await showInPanel(page, name);
      const media = page.locator(`.detail-panel .pv-box ${selector}`);
      await media.waitFor({ timeout: 15000 });
      // Measured in the same turn that sees the picture loaded: the panel may
      // swap a thumbnail for the full preview in the same element meanwhile.
      const measured = await page.waitForFunction(
        (el) => {
          const loaded = el instanceof HTMLVideoElement ? el.readyState >= 1 : el.complete && el.naturalWidth > 0;
          if (!loaded) return null;
          const box = el.closest(".pv-box").getBoundingClientRect();
          const r = el.getBoundingClientRect();
          const natural = el instanceof HTMLVideoElement ? [el.videoWidth, el.videoHeight] : [el.naturalWidth, el.naturalHeight];
          return { box: [box.top, box.bottom, box.left, box.right, box.height], el: [r.top, r.bottom, r.left, r.right, r.width, r.height], natural };
        },
        await media.elementHandle(),
        { timeout: 15000 },
      );
      const g = await measured.jsonValue();
      const [bt, bb, bl, br, bh] = g.box;
      const [et, eb, el, er, ew, eh] = g.el;
      const inside = et >= bt - 0.5 && eb <= bb + 0.5 && el >= bl - 0.5 && er <= br + 0.5;
      assert.ok(inside, `${name}: ${JSON.stringify(g)} is clipped by its box`);
      assert.ok(bh <= 340.5, `${name}: box ${bh} px high`);
      if (selector.startsWith("img")) {
        const [nw, nh] = g.natural;
        assert.ok(Math.abs(ew / eh - nw / nh) < 0.02, `${name}: shown ${ew}×${eh} for ${nw}×${nh}`);
      }
    }
  });

  it("the sort chooser is as wide as its label, at both window sizes and with wider type", opts, async () => {
    // The label's width depends on the fonts of the machine; the monospaced
    // family stands in for one whose glyphs run wider than the page's own.
    for (const font of ["", "DejaVu Sans Mono, WenQuanYi Zen Hei"]) {
      for (const [width, height] of [[1440, 900], [1080, 680]]) {
        await page.setViewportSize({ width, height });
        const fit = await page.getByLabel("排序方式").evaluate((sel, family) => {
          sel.style.fontFamily = family;
          // The same chooser free of every width limit shows how wide its labels need it.
          const free = sel.cloneNode(true);
          free.style.cssText += ";position:absolute;max-width:none;min-width:0;width:auto;visibility:hidden";
          sel.parentElement.append(free);
          const needed = free.getBoundingClientRect().width;
          free.remove();
          const shown = sel.getBoundingClientRect().width;
          sel.style.fontFamily = "";
          return { label: sel.selectedOptions[0].textContent, shown, needed };
        }, font);
        assert.equal(fit.label, "修改时间 · 新→旧");
        assert.ok(fit.shown >= fit.needed - 0.5, `${width}×${height} ${font || "page font"}: ${JSON.stringify(fit)}`);
      }
    }
    await page.setViewportSize({ width: 1440, height: 900 });
  });
});
