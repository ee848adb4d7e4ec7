import type { en } from "./en";

export const ja: Record<keyof typeof en, string> = {
  "settings.updateTitle": "クライアントの更新",
  "settings.updateDesc":
    "Velkamo デスクトップクライアントの新しいバージョンを確認します。素材とアクションは自動同期され、クライアント本体は署名済みインストーラーで更新します。",
  "settings.updateCheck": "更新を確認",
  "settings.updateChecking": "確認中",
  "settings.updateCheckingDesc": "更新サービスに接続しています...",
  "settings.updateLatest": "すでに最新バージョンです。",
  "settings.updateAvailable": "新しいバージョン {{version}} があります。ダウンロードを準備しています。",
  "settings.updateDownloading": "更新をダウンロード中：{{downloaded}} MB。",
  "settings.updateDownloadingWithTotal": "更新をダウンロード中：{{downloaded}} / {{total}} MB。",
  "settings.updateInstalling": "更新をダウンロードしました。インストールして再起動します。",
  "settings.updateServiceUnavailable": "更新サービスはまだ設定されていないか、一時的に利用できません。",
  "settings.updateNetworkFailed": "更新サービスに接続できませんでした。しばらくしてからもう一度お試しください。",
};
