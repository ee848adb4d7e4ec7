import { useTranslation } from "react-i18next";
import { isSpriteReady, type SpriteListResult } from "../api/catalogue";

/** The account's sprites as the catalogue answered them, with the offline notice. */
export default function SpriteCatalogue({ result }: { result: SpriteListResult }) {
  const { t } = useTranslation();
  return (
    <div
      data-testid="sprite-catalogue"
      data-offline={result.offline ? "true" : "false"}
      data-unauthenticated={result.unauthenticated ? "true" : "false"}
    >
      <p>
        {result.unauthenticated
          ? t("activate.sessionExpired")
          : result.offline
            ? t("activate.offlineUsingCache")
            : t("activate.onlineMode")}
      </p>
      <ul>
        {result.sprites.map((s) => (
          <li key={s.id} data-sprite-id={s.id} data-ready={isSpriteReady(s) ? "true" : "false"}>
            {s.name || s.productType || s.id}
          </li>
        ))}
      </ul>
    </div>
  );
}
