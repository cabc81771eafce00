// Every modal of the page goes through `useDialog`: it is a labelled dialog, takes the focus when
// it opens, keeps Tab and Shift+Tab inside, answers Escape with its own way out (or swallows it,
// so nothing behind the dialog acts on it), and gives the focus back when it closes.
import { useEffect, useId, useLayoutEffect, useRef, type RefObject } from "react";

interface DialogOptions {
  /** The dialog's own way out for Escape; without one Escape does nothing. */
  onEscape?: () => void;
  /** What takes the focus when the dialog opens; its first control when absent. */
  initialFocus?: RefObject<HTMLElement | null>;
  /** Dialogs of a higher layer lie above the others whenever they opened (the update dialog). */
  layer?: number;
}

interface OpenDialog {
  root: RefObject<HTMLElement | null>;
  escape: RefObject<(() => void) | undefined>;
  layer: number;
  order: number;
}

const FOCUSABLE = "button, input, select, textarea, a[href], [tabindex]";

const open: OpenDialog[] = [];
let opened = 0;

/** The dialog the player sees on top: the highest layer, the last opened within it. */
function topDialog(): OpenDialog | undefined {
  let top: OpenDialog | undefined;
  for (const d of open) if (!top || d.layer > top.layer || (d.layer === top.layer && d.order > top.order)) top = d;
  return top;
}

function controls(root: HTMLElement): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(
    (el) => el.tabIndex >= 0 && !(el as HTMLButtonElement).disabled && el.getClientRects().length > 0,
  );
}

function onKey(event: KeyboardEvent) {
  const top = topDialog();
  const root = top?.root.current;
  if (!top || !root) return;
  if (event.key === "Escape") {
    event.preventDefault();
    event.stopPropagation();
    top.escape.current?.();
  } else if (event.key === "Tab") {
    event.preventDefault();
    const list = controls(root);
    if (list.length === 0) {
      root.focus();
      return;
    }
    const at = list.indexOf(document.activeElement as HTMLElement);
    const next = event.shiftKey ? (at <= 0 ? list.length - 1 : at - 1) : at < 0 || at === list.length - 1 ? 0 : at + 1;
    list[next].focus();
  }
}

/**
 * Props for the dialog's frame and the id for its heading (its label). The frame itself takes
 * the focus when the dialog has no control to hold it.
 */
export function useDialog<T extends HTMLElement = HTMLDivElement>({
  onEscape,
  initialFocus,
  layer = 0,
}: DialogOptions = {}) {
  const root = useRef<T>(null);
  const escape = useRef(onEscape);
  const titleId = useId();
  useEffect(() => {
    escape.current = onEscape;
    // A focused control that went away (the update's buttons while it downloads) leaves the focus
    // nowhere: it stays on the dialog.
    const active = document.activeElement;
    if ((!active || active === document.body) && topDialog()?.root === root) root.current?.focus();
  });

  useLayoutEffect(() => {
    const opener = document.activeElement as HTMLElement | null;
    const entry: OpenDialog = { root, escape, layer, order: ++opened };
    if (open.length === 0) window.addEventListener("keydown", onKey, true);
    open.push(entry);
    if (topDialog() === entry && root.current) {
      const first = initialFocus?.current ?? controls(root.current)[0] ?? root.current;
      first.focus();
    }
    return () => {
      const wasTop = topDialog() === entry;
      open.splice(open.indexOf(entry), 1);
      if (open.length === 0) window.removeEventListener("keydown", onKey, true);
      if (!wasTop) return;
      // Back to where the player was, or into the dialog that is on top now.
      const under = topDialog()?.root.current;
      if (opener?.isConnected && (!under || under.contains(opener))) opener.focus();
      else if (under) (controls(under)[0] ?? under).focus();
    };
    // Opened once: the frame and its layer stay for the dialog's life.
  }, []);

  const props = { ref: root, role: "dialog", "aria-modal": true, "aria-labelledby": titleId, tabIndex: -1 } as const;
  return { props, titleId };
}
