/** The placeholder shown while a page's module is fetched. */
export default function LoadingScreen() {
  const dark = localStorage.getItem("theme") === "dark";
  return <div data-loading-screen style={{ width: "100%", height: "100vh", background: dark ? "#141517" : "#fff" }} />;
}
