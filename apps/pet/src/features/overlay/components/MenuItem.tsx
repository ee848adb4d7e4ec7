export function MenuItem({ label, onClick, disabled = false, id }: { label: string; onClick: () => void; disabled?: boolean; id?: string }) {
  return (
    <button type="button" className="vlk-menu-item" data-item={id} disabled={disabled} onClick={onClick}>
      {label}
    </button>
  );
}
