import { lazy, Suspense } from "react";
import { BrowserRouter, Route, Routes } from "react-router-dom";

const PetOverlay = lazy(() => import("../overlay/PetOverlay"));
const SettingWindow = lazy(() => import("../settings/SettingWindow"));

export default function App() {
  return (
    <BrowserRouter>
      <Suspense fallback={null}>
        <Routes>
          <Route path="/" element={<PetOverlay />} />
          <Route path="/setting" element={<SettingWindow />} />
        </Routes>
      </Suspense>
    </BrowserRouter>
  );
}
