/** One labelled bar of the stats panel, filled to a per-cent value. */
export function StatsBar({ kind, label, pct, value }: { kind: "energy" | "bond"; label: string; pct: number; value: string }) {
  const width = Math.min(100, Math.max(0, pct));
  return (
    <div className={`vlk-stats-bar vlk-stats-${kind}`} data-testid={`stats-${kind}`} data-pct={width}>
      <span className="vlk-stats-bar-label">{label}</span>
      <div className="vlk-stats-bar-track">
        <div className="vlk-stats-bar-fill" style={{ width: `${width}%` }} />
      </div>
      <span className="vlk-stats-bar-value">{value}</span>
    </div>
  );
}
