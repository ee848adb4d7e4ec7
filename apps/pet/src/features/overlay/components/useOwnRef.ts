import { useCallback, useRef, type ForwardedRef, type RefObject } from "react";

/**
 * For a component that forwards its element and also needs it itself: the
 * element in a ref of its own, and the callback that sets both.
 */
export function useOwnRef<T>(forwarded: ForwardedRef<T>): [RefObject<T | null>, (el: T | null) => void] {
  const own = useRef<T | null>(null);
  const set = useCallback(
    (el: T | null) => {
      own.current = el;
      if (typeof forwarded === "function") forwarded(el);
      else if (forwarded) forwarded.current = el;
    },
    [forwarded],
  );
  return [own, set];
}
