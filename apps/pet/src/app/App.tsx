import { MantineProvider } from "@mantine/core";
import { lazy, Suspense } from "react";
import { BrowserRouter, Route, Routes } from "react-router-dom";
import LoadingScreen from "./LoadingScreen";
import { useSettingsQuery } from "../features/settings";
import { settingsColorScheme, settingsTheme } from "./theme";

const PetOverlay = lazy(() => import("../pages/overlay/PetOverlay"));
const SettingWindow = lazy(() => import("../pages/settings/SettingWindow"));

export default function App() {
  // The pages render at once with the store's initial values; the load fills
  // the store when it completes.
  useSettingsQuery();
  return (
    <BrowserRouter>
      <Routes>
        <Route
          path="/"
          element={
            <Suspense fallback={<LoadingScreen page="overlay" />}>
              <PetOverlay />
            </Suspense>
          }
        />
        <Route
          path="/setting"
          element={
            <Suspense fallback={<LoadingScreen page="setting" />}>
              <MantineProvider theme={settingsTheme} forceColorScheme={settingsColorScheme}>
                <SettingWindow />
              </MantineProvider>
            </Suspense>
          }
        />
      </Routes>
    </BrowserRouter>
  );
}
