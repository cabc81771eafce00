// Small glyphs of our own for buttons; they take the current text colour.
interface IconProps {
  size?: number;
}

/** The community network's button: a rounded tile with the two letters "vk" cut in. */
export function VkIcon({ size = 24 }: IconProps) {
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" fill="currentColor" aria-hidden="true">
      <path
        fillRule="evenodd"
        d="M6 2h12a4 4 0 0 1 4 4v12a4 4 0 0 1-4 4H6a4 4 0 0 1-4-4V6a4 4 0 0 1 4-4Zm-0.5 6.5 2.6 7h1.8l2.6-7h-1.9l-1.6 4.6-1.6-4.6H5.5Zm7.5 0v7h1.7v-2.3l0.8-0.8 1.9 3.1h2l-2.7-4.3 2.5-2.7h-2.1l-2.4 2.7V8.5H13Z"
      />
    </svg>
  );
}

/** The voice-chat button: a speech bubble with a headset band. */
export function DiscordIcon({ size = 24 }: IconProps) {
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" fill="currentColor" aria-hidden="true">
      <path
        fillRule="evenodd"
        d="M12 3a8 8 0 0 0-8 8v3a2 2 0 0 0 2 2h1v-6H6a6 6 0 0 1 12 0h-1v6h1.2A6.5 6.5 0 0 1 13 19h-1.5a1 1 0 1 0 0 2H13a8.5 8.5 0 0 0 7-4.6V11a8 8 0 0 0-8-8Zm-2.5 8.5a1.3 1.3 0 1 0 0 2.6 1.3 1.3 0 0 0 0-2.6Zm5 0a1.3 1.3 0 1 0 0 2.6 1.3 1.3 0 0 0 0-2.6Z"
      />
    </svg>
  );
}

/** A screen, for the server address. */
export function MonitorIcon({ size = 14 }: IconProps) {
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      <rect x="2" y="3" width="20" height="14" rx="2" />
      <path d="M8 21h8M12 17v4" />
    </svg>
  );
}
