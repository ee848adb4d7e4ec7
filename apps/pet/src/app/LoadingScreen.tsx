/**
 * The placeholder shown while a page's module is fetched. The overlay draws
 * nothing: its window lies over the whole desktop. The settings window shows
 * its page's paper colour (the colour its window has from the first frame)
 * with a spinner, so the wait reads as the page coming in.
 */
export default function LoadingScreen({ page }: { page: "overlay" | "setting" }) {
  if (page === "overlay") return <div data-loading-screen="overlay" />;
  return (
    <div data-loading-screen="setting" className="vlk-page-loading" role="progressbar" aria-busy="true">
      <span className="vlk-page-spinner" />
    </div>
  );
}
