import type { en } from "./en";

export const zh: Record<keyof typeof en, string> = {
  "settings.updateTitle": "客户端更新",
  "settings.updateDesc": "检查是否有新的维卡莫桌面客户端版本。素材和动作会自动同步，客户端本体更新需要下载安装。",
  "settings.updateCheck": "检查更新",
  "settings.updateChecking": "检查中",
  "settings.updateCheckingDesc": "正在连接更新服务...",
  "settings.updateLatest": "已是最新版本。",
  "settings.updateAvailable": "发现新版本 {{version}}，正在准备下载。",
  "settings.updateDownloading": "正在下载更新包：{{downloaded}} MB。",
  "settings.updateDownloadingWithTotal": "正在下载更新包：{{downloaded}} / {{total}} MB。",
  "settings.updateInstalling": "更新已下载，正在安装并重启。",
  "settings.updateServiceUnavailable": "更新服务暂未配置或暂不可用。正式下载域名确定后即可启用。",
  "settings.updateNetworkFailed": "无法连接更新服务，请稍后再试。",
};
