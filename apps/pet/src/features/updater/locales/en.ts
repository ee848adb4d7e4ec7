// English is the fallback: this feature's keys are defined here first and
// the other languages are typed against it.
export const en = {
  "settings.updateTitle": "Client updates",
  "settings.updateDesc":
    "Check for a newer Velkamo desktop client. Sprite assets sync automatically; client updates require a signed installer.",
  "settings.updateCheck": "Check updates",
  "settings.updateChecking": "Checking",
  "settings.updateCheckingDesc": "Connecting to the update service...",
  "settings.updateLatest": "You are already on the latest version.",
  "settings.updateAvailable": "Version {{version}} is available. Preparing the download.",
  "settings.updateDownloading": "Downloading update: {{downloaded}} MB.",
  "settings.updateDownloadingWithTotal": "Downloading update: {{downloaded}} / {{total}} MB.",
  "settings.updateInstalling": "Update downloaded. Installing and restarting.",
  "settings.updateServiceUnavailable": "The update service is not configured or unavailable yet.",
  "settings.updateNetworkFailed": "Could not connect to the update service. Try again later.",
};
