import type { KeyboardEvent } from "react";

/**
 * Makes an element that is not a button work as one by keyboard: it is reached by Tab and
 * answers Enter and Space as a click.
 */
export function pressable(onPress: () => void, role: "button" | "link" = "button") {
  return {
    role,
    tabIndex: 0,
    onClick: onPress,
    onKeyDown: (event: KeyboardEvent) => {
      if (event.target !== event.currentTarget || event.repeat) return;
      if (event.key === "Enter" || event.key === " ") {
        // Space would otherwise scroll the content area.
        event.preventDefault();
        onPress();
      }
    },
  };
}
