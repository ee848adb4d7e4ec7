import { QueryClientProvider } from "@tanstack/react-query";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { I18nextProvider } from "react-i18next";
import "./index.css";
import App from "./app/App";
import { queryClient } from "./app/queryClient";
import { initTranslations } from "./app/translations";
import { onUnhandledRejection, onWindowError } from "./lib/errorReport";
import { followDocumentLanguage, i18n } from "./lib/i18n";
import { markJapanesePhrases } from "./lib/phrases";

initTranslations();
followDocumentLanguage(document);
markJapanesePhrases(document.body);

// Neither window ever shows the web view's own menu; pages draw their own.
document.addEventListener("contextmenu", (e) => e.preventDefault());
window.addEventListener("error", onWindowError);
window.addEventListener("unhandledrejection", onUnhandledRejection);

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <QueryClientProvider client={queryClient}>
      <I18nextProvider i18n={i18n}>
        <App />
      </I18nextProvider>
    </QueryClientProvider>
  </StrictMode>,
);
