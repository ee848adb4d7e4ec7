export default function PetOverlay() {
  return <div data-page="overlay" />;
}
