export default function SettingWindow() {
  return <div data-page="setting">Velkamo</div>;
}
