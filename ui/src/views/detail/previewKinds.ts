// Which formats the page shows itself, plays itself, or gives a palette.
export const WEB_IMAGE_EXTS: ReadonlySet<string> = new Set(["jpg", "jpeg", "png", "webp", "gif", "bmp", "svg", "ico"]);
/** Videos never handed to the page's video element. */
export const NO_PLAY_VIDEO_EXTS: ReadonlySet<string> = new Set(["mkv", "avi", "wmv", "flv"]);
export const PLAYABLE_AUDIO_EXTS: ReadonlySet<string> = new Set(["mp3", "wav", "m4a", "aac", "aiff"]);
export const PALETTE_KINDS: ReadonlySet<string> = new Set(["image", "video", "pdf"]);

/** Upper-case extension as shown in facts and badges. */
export const extLabel = (ext: string) => (ext ?? "").toUpperCase();
