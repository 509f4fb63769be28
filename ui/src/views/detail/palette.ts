// Main colours of an asset, computed in the page from its thumbnail (never
// from the file itself) and cached for the life of the page.
const SAMPLE = 72;
const MIN_DISTANCE = 46;
const MAX_COLOURS = 6;

const paletteCache = new Map<string, string[]>();
const outstanding = new Map<string, Promise<string[]>>();

const clampByte = (v: number) => Math.min(255, Math.max(0, Math.round(v)));
const hex2 = (v: number) => clampByte(v).toString(16).toUpperCase().padStart(2, "0");

export function toHexColor(r: number, g: number, b: number): string {
  return "#" + hex2(r) + hex2(g) + hex2(b);
}

/**
 * Palette of RGBA pixels: transparent, near-white and near-black pixels are
 * skipped; the rest fall into 4-bit-per-channel buckets; bucket averages are
 * taken by pixel count (first appearance breaks ties), skipping colours closer
 * than 46 to one already taken, at most 6.
 */
export function paletteFromRGBA(data: ArrayLike<number>): string[] {
  const buckets = new Map<number, { r: number; g: number; b: number; n: number }>();
  for (let i = 0; i + 3 < data.length; i += 4) {
    const r = data[i], g = data[i + 1], b = data[i + 2], a = data[i + 3];
    if (a < 180) continue;
    const max = Math.max(r, g, b);
    const min = Math.min(r, g, b);
    if (max > 246 && min > 236) continue;
    if (max < 16) continue;
    const key = ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4);
    const bucket = buckets.get(key);
    if (bucket) {
      bucket.r += r;
      bucket.g += g;
      bucket.b += b;
      bucket.n += 1;
    } else buckets.set(key, { r, g, b, n: 1 });
  }
  // Map keeps first-appearance order and the sort is stable.
  const ordered = [...buckets.values()].sort((x, y) => y.n - x.n);
  const taken: [number, number, number][] = [];
  for (const bk of ordered) {
    const c: [number, number, number] = [bk.r / bk.n, bk.g / bk.n, bk.b / bk.n];
    const near = taken.some((t) => Math.hypot(t[0] - c[0], t[1] - c[1], t[2] - c[2]) < MIN_DISTANCE);
    if (near) continue;
    taken.push(c);
    if (taken.length >= MAX_COLOURS) break;
  }
  return taken.map(([r, g, b]) => toHexColor(r, g, b));
}

/** Draws the image into a 72 × 72 sample (aspect not kept) and reads its palette. */
export function extractPalette(image: CanvasImageSource): string[] {
  const canvas = document.createElement("canvas");
  canvas.width = SAMPLE;
  canvas.height = SAMPLE;
  const ctx = canvas.getContext("2d", { willReadFrequently: true });
  if (!ctx) throw new Error("no 2d context");
  ctx.drawImage(image, 0, 0, SAMPLE, SAMPLE);
  return paletteFromRGBA(ctx.getImageData(0, 0, SAMPLE, SAMPLE).data);
}

async function viaFetch(url: string): Promise<string[]> {
  const res = await fetch(url);
  if (!res.ok) throw new Error(`HTTP ${res.status}`);
  const bitmap = await createImageBitmap(await res.blob());
  try {
    return extractPalette(bitmap);
  } finally {
    bitmap.close();
  }
}

function viaImage(url: string): Promise<string[]> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.crossOrigin = "anonymous";
    img.onload = () => {
      try {
        resolve(extractPalette(img));
      } catch (e) {
        reject(e);
      }
    };
    img.onerror = () => reject(new Error("image load failed"));
    img.src = url;
  });
}

export function cachedPalette(assetId: string): string[] | undefined {
  return paletteCache.get(assetId);
}

/** The palette of an asset from its thumbnail URL; concurrent requests share one extraction. */
export function loadPalette(assetId: string, url: string): Promise<string[]> {
  const cached = paletteCache.get(assetId);
  if (cached) return Promise.resolve(cached);
  const running = outstanding.get(assetId);
  if (running) return running;
  const p = (async () => {
    let colours: string[];
    try {
      colours = await viaFetch(url);
    } catch {
      try {
        colours = await viaImage(url);
      } catch {
        colours = [];
      }
    }
    paletteCache.set(assetId, colours);
    return colours;
  })().finally(() => outstanding.delete(assetId));
  outstanding.set(assetId, p);
  return p;
}

/** Test hook. */
export function resetPaletteCacheForTest(): void {
  paletteCache.clear();
  outstanding.clear();
}
