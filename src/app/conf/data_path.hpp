#pragma once
// Where a named data file lives, the one-time carry-over of files from the
// folder earlier versions used, and the system language.
#include <string>
#include <string_view>

namespace velkamo::conf {

// The full path of `name` inside the data folder (the folder itself, with a
// trailing separator, for the empty name). When the data folder lacks the
// entry and the legacy folder has it, it is copied over first. Never fails.
std::string resolve_data_path(std::string_view name);

// "zh", "ja" or "en" from a locale name such as "zh_CN.UTF-8" (any case).
std::string language_from_locale(std::string_view locale);

// The user's language from the environment: LC_ALL, LC_MESSAGES, then LANG.
std::string detect_language();

// The bytes a legacy settings document gets in the data folder: on a Chinese
// system a language of exactly "en" becomes "auto" (written in the store
// form); everything else is kept byte for byte.
std::string migrated_settings_text(const std::string& legacy_text, std::string_view system_language);

}  // namespace velkamo::conf
