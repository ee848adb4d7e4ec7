import { forwardRef } from "react";

export interface StatusAction {
  label: string;
  onClick: () => void;
}

/** A centred notice over the layer; it takes the pointer only when it has a button. */
export const StatusBox = forwardRef<HTMLDivElement, { text: string; action?: StatusAction }>(function StatusBox(
  { text, action },
  ref,
) {
  return (
    <div ref={ref} className="vlk-status-box" data-action={action ? "" : undefined} role="status">
      <span>{text}</span>
      {action && (
        <button type="button" onClick={action.onClick}>
          {action.label}
        </button>
      )}
    </div>
  );
});
