import { Button, Switch } from "@mantine/core";
import type { ReactNode } from "react";

export function SwitchRow(props: {
  title: string;
  description: string;
  checked: boolean;
  onChange: (on: boolean) => void;
  name: string;
  /** Shown under the description when the last change did not land. */
  error?: string;
}) {
  return (
    <div className="vlk-row" data-row={props.name}>
      <div className="vlk-row-text">
        <div className="vlk-row-title">{props.title}</div>
        <div className="vlk-row-desc">{props.description}</div>
        {props.error && <div className="vlk-row-error">{props.error}</div>}
      </div>
      <Switch size="lg" checked={props.checked} onChange={(e) => props.onChange(e.currentTarget.checked)} />
    </div>
  );
}

export function ButtonRow(props: {
  title: string;
  description: ReactNode;
  button: string;
  onClick: () => void;
  name: string;
  disabled?: boolean;
}) {
  return (
    <div className="vlk-row" data-row={props.name}>
      <div className="vlk-row-text">
        <div className="vlk-row-title">{props.title}</div>
        <div className="vlk-row-desc" data-desc>
          {props.description}
        </div>
      </div>
      <Button variant="outline" onClick={props.onClick} disabled={props.disabled}>
        {props.button}
      </Button>
    </div>
  );
}
