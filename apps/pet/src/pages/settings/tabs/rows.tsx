import { Button, Slider, Switch } from "@mantine/core";
import { useEffect, useState, type ReactNode } from "react";

/** A row's title and description, with the error of its last change when it did not land. */
function RowText(props: { title: string; description: ReactNode; error?: string }) {
  return (
    <div className="vlk-row-text">
      <div className="vlk-row-title">{props.title}</div>
      <div className="vlk-row-desc" data-desc>
        {props.description}
      </div>
      {props.error && <div className="vlk-row-error">{props.error}</div>}
    </div>
  );
}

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
      <RowText title={props.title} description={props.description} error={props.error} />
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
      <RowText title={props.title} description={props.description} />
      <Button variant="outline" onClick={props.onClick} disabled={props.disabled}>
        {props.button}
      </Button>
    </div>
  );
}

/**
 * A slider that writes only when the thumb is let go. It follows its value
 * when that changes from outside (settings that load after the tab).
 */
export function SliderRow(props: {
  name: string;
  title: string;
  description: string;
  value: number;
  min: number;
  max: number;
  step: number;
  label: (v: number) => string;
  onChangeEnd: (v: number) => void;
  error?: string;
}) {
  const [value, setValue] = useState(props.value);
  useEffect(() => setValue(props.value), [props.value]);
  return (
    <div className="vlk-row is-slider" data-row={props.name}>
      <div className="vlk-row-title">{props.title}</div>
      <div className="vlk-row-desc">{props.description}</div>
      <Slider
        min={props.min}
        max={props.max}
        step={props.step}
        value={value}
        label={props.label}
        onChange={setValue}
        onChangeEnd={props.onChangeEnd}
      />
      {props.error && <div className="vlk-row-error">{props.error}</div>}
    </div>
  );
}
