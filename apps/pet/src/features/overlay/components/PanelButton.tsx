export function PanelButton({ label, onClick, disabled = false }: { label: string; onClick: () => void; disabled?: boolean }) {
  return (
    <button type="button" className="vlk-panel-button" disabled={disabled} onClick={onClick}>
      {label}
    </button>
  );
}
