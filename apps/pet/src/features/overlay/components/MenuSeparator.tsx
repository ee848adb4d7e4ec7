export function MenuSeparator() {
  return <div className="vlk-menu-separator" role="separator" />;
}
