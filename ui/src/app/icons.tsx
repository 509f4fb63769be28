// Line icons on a 24 × 24 grid, stroked in the current text colour, hidden
// from assistive technology; KindIcon picks one per asset kind.
import type { ReactNode, SVGProps } from "react";

type IconProps = { size?: number; className?: string } & Omit<SVGProps<SVGSVGElement>, "children">;

function Svg({ size = 16, className, children, ...rest }: IconProps & { children: ReactNode }) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.7}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
      className={className}
      {...rest}
    >
      {children}
    </svg>
  );
}

const icon = (children: ReactNode) => (p: IconProps) => <Svg {...p}>{children}</Svg>;

export const IconSearch = icon(<><circle cx="11" cy="11" r="6.5" /><path d="M20 20l-4.2-4.2" /></>);
export function IconChevron({ down, ...p }: IconProps & { down?: boolean }) {
  return <Svg {...p}>{down ? <path d="M6 9l6 6 6-6" /> : <path d="M9 6l6 6-6 6" />}</Svg>;
}
export function IconFolder({ open, ...p }: IconProps & { open?: boolean }) {
  return (
    <Svg {...p}>
      {open ? (
        <path d="M3 7.5A1.5 1.5 0 0 1 4.5 6H9l2 2h6.5A1.5 1.5 0 0 1 19 9.5V11M3 7.5V18l2.6-6.2A1.5 1.5 0 0 1 7 11h13.2a1 1 0 0 1 .9 1.4L18.6 18a1.5 1.5 0 0 1-1.4 1H4.5A1.5 1.5 0 0 1 3 17.5" />
      ) : (
        <path d="M3 7.5A1.5 1.5 0 0 1 4.5 6H9l2 2h8.5A1.5 1.5 0 0 1 21 9.5v8a1.5 1.5 0 0 1-1.5 1.5h-15A1.5 1.5 0 0 1 3 17.5z" />
      )}
    </Svg>
  );
}
export function IconStar({ filled, ...p }: IconProps & { filled?: boolean }) {
  return (
    <Svg {...p}>
      <path
        d="M12 3.8l2.5 5.1 5.6.8-4 3.9.9 5.6-5-2.6-5 2.6.9-5.6-4-3.9 5.6-.8z"
        fill={filled ? "currentColor" : "none"}
      />
    </Svg>
  );
}
export const IconSparkle = icon(<path d="M12 3l1.8 5.2L19 10l-5.2 1.8L12 17l-1.8-5.2L5 10l5.2-1.8zM19 16l.7 1.8 1.8.7-1.8.7L19 21l-.7-1.8-1.8-.7 1.8-.7z" />);
export const IconTag = icon(<><path d="M3.5 12.6V4.5a1 1 0 0 1 1-1h8.1l8 8a1.4 1.4 0 0 1 0 2l-7.1 7.1a1.4 1.4 0 0 1-2 0z" /><circle cx="8" cy="8" r="1.3" fill="currentColor" stroke="none" /></>);
export const IconGrid = icon(<><rect x="4" y="4" width="6.5" height="6.5" rx="1.5" /><rect x="13.5" y="4" width="6.5" height="6.5" rx="1.5" /><rect x="4" y="13.5" width="6.5" height="6.5" rx="1.5" /><rect x="13.5" y="13.5" width="6.5" height="6.5" rx="1.5" /></>);
export const IconList = icon(<><path d="M9 6h11M9 12h11M9 18h11" /><circle cx="4.5" cy="6" r="1" fill="currentColor" stroke="none" /><circle cx="4.5" cy="12" r="1" fill="currentColor" stroke="none" /><circle cx="4.5" cy="18" r="1" fill="currentColor" stroke="none" /></>);
export const IconFrame = icon(<><rect x="3.5" y="4.5" width="17" height="15" rx="2" /><rect x="7" y="8" width="10" height="8" rx="1" /></>);
export const IconPlus = icon(<path d="M12 5v14M5 12h14" />);
export const IconRefresh = icon(<><path d="M19.5 8.5A8 8 0 0 0 5 7.2M4.5 15.5A8 8 0 0 0 19 16.8" /><path d="M19.8 4v4.6h-4.6M4.2 20v-4.6h4.6" /></>);
export const IconSun = icon(<><circle cx="12" cy="12" r="4" /><path d="M12 2.5v2M12 19.5v2M2.5 12h2M19.5 12h2M5.3 5.3l1.4 1.4M17.3 17.3l1.4 1.4M5.3 18.7l1.4-1.4M17.3 6.7l1.4-1.4" /></>);
export const IconMoon = icon(<path d="M19.5 14.5A8 8 0 0 1 9.5 4.5a8 8 0 1 0 10 10z" />);
export const IconLock = icon(<><rect x="5" y="10.5" width="14" height="10" rx="2" /><path d="M8 10.5V7.5a4 4 0 0 1 8 0v3" /></>);
export const IconClose = icon(<path d="M6 6l12 12M18 6L6 18" />);
export const IconEye = icon(<><path d="M2.5 12S6 5.5 12 5.5 21.5 12 21.5 12 18 18.5 12 18.5 2.5 12 2.5 12z" /><circle cx="12" cy="12" r="3" /></>);
export const IconCheck = icon(<path d="M5 12.5l4.5 4.5L19 7.5" />);
export const IconTrash = icon(<path d="M4.5 7h15M9.5 7V4.5h5V7M6.5 7l1 12.5a1.5 1.5 0 0 0 1.5 1.5h6a1.5 1.5 0 0 0 1.5-1.5l1-12.5M10 11v6M14 11v6" />);
export const IconUpDown = icon(<path d="M8 4v16M4.5 7.5L8 4l3.5 3.5M16 20V4M12.5 16.5L16 20l3.5-3.5" />);
export const IconChevronLeft = icon(<path d="M15 6l-6 6 6 6" />);
export const IconChevronRight = icon(<path d="M9 6l6 6-6 6" />);
export const IconNote = icon(<><path d="M5 4.5h14v10l-5 5H5z" /><path d="M14 19.5v-5h5M8.5 9h7M8.5 12.5h4" /></>);
export const IconInfo = icon(<><circle cx="12" cy="12" r="8.5" /><path d="M12 11v5.5" /><circle cx="12" cy="7.8" r="1" fill="currentColor" stroke="none" /></>);
export const IconExternal = icon(<path d="M13.5 4.5h6v6M19.5 4.5L11 13M18 14v4.5a1.5 1.5 0 0 1-1.5 1.5h-11A1.5 1.5 0 0 1 4 18.5v-11A1.5 1.5 0 0 1 5.5 6H10" />);
export const IconFolderArrow = icon(<><path d="M3 7.5A1.5 1.5 0 0 1 4.5 6H9l2 2h8.5A1.5 1.5 0 0 1 21 9.5v8a1.5 1.5 0 0 1-1.5 1.5h-15A1.5 1.5 0 0 1 3 17.5z" /><path d="M9 13.5h6M12.5 11l2.5 2.5-2.5 2.5" /></>);
export const IconLayers = icon(<path d="M12 3.5l8.5 4.5-8.5 4.5L3.5 8zM3.5 12l8.5 4.5 8.5-4.5M3.5 16l8.5 4.5 8.5-4.5" />);
export const IconGraph = icon(<><circle cx="5.5" cy="12" r="2.3" /><circle cx="18.5" cy="5.5" r="2" /><circle cx="18.5" cy="12" r="2" /><circle cx="18.5" cy="18.5" r="2" /><path d="M7.7 11.2l8.8-5M7.8 12h8.7M7.7 12.8l8.8 5" /></>);
export const IconCopy = icon(<><rect x="8.5" y="8.5" width="11" height="11" rx="2" /><path d="M15.5 8.5V6a1.5 1.5 0 0 0-1.5-1.5H6A1.5 1.5 0 0 0 4.5 6v8A1.5 1.5 0 0 0 6 15.5h2.5" /></>);
export const IconMinus = icon(<path d="M5 12h14" />);
export const IconCorners = icon(<path d="M4 9V4h5M15 4h5v5M20 15v5h-5M9 20H4v-5" />);
export const IconDownload = icon(<path d="M12 4v11M7.5 10.5L12 15l4.5-4.5M5 19.5h14" />);
export const IconPencil = icon(<path d="M4.5 19.5l1-4.5L15.8 4.7a1.8 1.8 0 0 1 2.5 0l1 1a1.8 1.8 0 0 1 0 2.5L9 18.5zM14 6.5l3.5 3.5" />);
export const IconPlay = icon(<path d="M8 5.5v13l10.5-6.5z" fill="currentColor" />);
export const IconPause = icon(<><rect x="6.5" y="5" width="4" height="14" rx="1" fill="currentColor" /><rect x="13.5" y="5" width="4" height="14" rx="1" fill="currentColor" /></>);
export const IconSliders = icon(<><path d="M4 7h9M17 7h3M4 17h3M11 17h9" /><circle cx="15" cy="7" r="2" /><circle cx="9" cy="17" r="2" /></>);
export const IconUndo = icon(<path d="M9 14.5L4.5 10 9 5.5M4.5 10h10a5 5 0 0 1 0 10H11" />);
export const IconPalette = icon(<><path d="M12 3.5a8.5 8.5 0 0 0 0 17c1.3 0 1.8-.9 1.8-1.8 0-1.3-1-1.6-1-2.7 0-1 .8-1.6 1.8-1.6h2A3.9 3.9 0 0 0 20.5 10.5C20.5 6.6 16.7 3.5 12 3.5z" /><circle cx="7.8" cy="11" r="1.1" fill="currentColor" stroke="none" /><circle cx="10.5" cy="7.3" r="1.1" fill="currentColor" stroke="none" /><circle cx="15" cy="7.5" r="1.1" fill="currentColor" stroke="none" /></>);
export const IconImage = icon(<><rect x="3.5" y="4.5" width="17" height="15" rx="2" /><circle cx="9" cy="9.5" r="1.6" /><path d="M4 17l5-4.5 3.5 3 3-2.5 4.5 4" /></>);
export const IconVideo = icon(<><rect x="3" y="6.5" width="12.5" height="11" rx="2" /><path d="M15.5 10.5l5.5-3v9l-5.5-3" /></>);
export const IconPdf = icon(<><path d="M6 3.5h8.5l4 4V19a1.5 1.5 0 0 1-1.5 1.5H6A1.5 1.5 0 0 1 4.5 19V5A1.5 1.5 0 0 1 6 3.5z" /><path d="M14 3.5V8h4.5M8 16.5v-4h1.5a1.3 1.3 0 0 1 0 2.6H8M12.5 12.5v4h1a2 2 0 0 0 0-4z" /></>);
export const IconText = icon(<><path d="M6 3.5h8.5l4 4V19a1.5 1.5 0 0 1-1.5 1.5H6A1.5 1.5 0 0 1 4.5 19V5A1.5 1.5 0 0 1 6 3.5z" /><path d="M14 3.5V8h4.5M8 12h8M8 15.5h8M8 8.5h3" /></>);
export const IconMusic = icon(<><path d="M9 18V5.5l10-2V16" /><circle cx="6.5" cy="18" r="2.5" /><circle cx="16.5" cy="16" r="2.5" /></>);
export const IconPen = icon(<><path d="M12 3.5l5.5 8-5.5 9-5.5-9z" /><circle cx="12" cy="12" r="1.4" /><path d="M12 3.5v7" /></>);
export const IconFile = icon(<><path d="M6 3.5h8.5l4 4V19a1.5 1.5 0 0 1-1.5 1.5H6A1.5 1.5 0 0 1 4.5 19V5A1.5 1.5 0 0 1 6 3.5z" /><path d="M14 3.5V8h4.5" /></>);

export function KindIcon({ kind, ...p }: IconProps & { kind: string }) {
  switch (kind) {
    case "image":
    case "raw":
      return <IconImage {...p} />;
    case "video":
      return <IconVideo {...p} />;
    case "pdf":
      return <IconPdf {...p} />;
    case "doc":
      return <IconText {...p} />;
    case "audio":
      return <IconMusic {...p} />;
    case "psd":
      return <IconPen {...p} />;
    default:
      return <IconFile {...p} />;
  }
}
