import { Button, Slider, Switch } from "@mantine/core";
import { useEffect, useRef, useState, type ReactNode } from "react";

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
 * A slider that writes only when the thumb is let go, and writes the value it
 * shows then. It follows its value when that changes from outside (settings
 * that load after the tab).
 *
 * The UI kit applies a pointer position on the next animation frame but
 * reports the end of a drag or of a click on the track after a zero timeout,
 * which comes first: the value it hands over at the end of such a gesture is
 * the one from before the last move. So after a press of the pointer the write
 * waits for the frame after, once the kit's own frame has run, and takes the
 * shown value; a key's end comes with its new value at once.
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
  const shown = useRef(props.value);
  const pointerGesture = useRef(false);
  const commit = useRef(props.onChangeEnd);
  useEffect(() => {
    commit.current = props.onChangeEnd;
  });
  useEffect(() => {
    shown.current = props.value;
    setValue(props.value);
  }, [props.value]);
  const change = (v: number) => {
    shown.current = v;
    setValue(v);
  };
  const changeEnd = (v: number) => {
    if (!pointerGesture.current) return commit.current(v);
    pointerGesture.current = false;
    // A hidden page draws no frames, and then no move of the kit is pending either.
    if (document.visibilityState === "hidden") commit.current(shown.current);
    else requestAnimationFrame(() => commit.current(shown.current));
  };
  const pressed = () => {
    pointerGesture.current = true;
  };
  return (
    <div className="vlk-row is-slider" data-row={props.name}>
      <div className="vlk-row-title">{props.title}</div>
      <div className="vlk-row-desc">{props.description}</div>
      <div onMouseDownCapture={pressed} onTouchStartCapture={pressed}>
        <Slider
          min={props.min}
          max={props.max}
          step={props.step}
          value={value}
          label={props.label}
          onChange={change}
          onChangeEnd={changeEnd}
        />
      </div>
      {props.error && <div className="vlk-row-error">{props.error}</div>}
    </div>
  );
}
