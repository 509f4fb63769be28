// The product mark: one node linked to three, on an accent tile.
import { useId } from "react";

export function BrandMark({ size = 32 }: { size?: number }) {
  const gid = useId();
  return (
    <svg width={size} height={size} viewBox="0 0 28 28" aria-hidden="true" focusable="false">
      <defs>
        <linearGradient id={gid} x1="0" y1="0" x2="1" y2="1">
          <stop offset="0" stopColor="#D7FF5A" />
          <stop offset="1" stopColor="#A6E01E" />
        </linearGradient>
      </defs>
      <rect x="1" y="1" width="26" height="26" rx="8" fill={`url(#${gid})`} />
      <g stroke="#101403" strokeWidth="1.7" strokeLinecap="round">
        <path d="M8.2 14L19.8 8.2M8.2 14H19.8M8.2 14L19.8 19.8" />
      </g>
      <circle cx="8.2" cy="14" r="2.5" fill="#101403" />
      <g fill="#101403" opacity="0.9">
        <circle cx="19.8" cy="8.2" r="2.1" />
        <circle cx="19.8" cy="14" r="2.1" />
        <circle cx="19.8" cy="19.8" r="2.1" />
      </g>
    </svg>
  );
}
