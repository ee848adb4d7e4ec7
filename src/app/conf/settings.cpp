/*
 * Creates the default settings and pet files, and reads the theme and language back from the
 * settings document. Both paths go through resolve_data_path, so a legacy copy is carried over
 * before the data folder is looked at. create_default_config writes the built-in text under the
 * store key "app", and only when the file is missing. read_app_config parses whatever is there,
 * falls back to "dark" and the system language on every failure, and logs instead of throwing.
 */
#include "app/conf/settings.hpp"

#include <cstdio>
#include <filesystem>

#include "app/conf/data_path.hpp"
#include "shell/atomic_file.hpp"
#include "shell/log.hpp"
#include "shell/paths.hpp"
#include "shell/store.hpp"

namespace velkamo::conf {
namespace {

constexpr const char* kTarget = "velkamo::app::conf";

// Parsed at run time and written through the store, so the file gets the
// store's form (sorted members, two-space indentation), not this one.
constexpr std::string_view kDefaultSettings =
    "{\r\n"
    "    \"theme\": \"dark\",\r\n"
    "    \"language\": \"auto\",\r\n"
    "    \"allowPetInteraction\": true,\r\n"
    "    \"allowAutoStartUp\": false,\r\n"
    "    \"petScale\": 0.7,\r\n"
    "    \"petOpacity\": 1,\r\n"
    "    \"lockPosition\": false,\r\n"
    "    \"homeX\": null,\r\n"
    "    \"monitorIndex\": 0,\r\n"
    "    \"allowRoaming\": true,\r\n"
    "    \"followMouse\": false,\r\n"
    "    \"followMouseGaze\": true,\r\n"
    "    \"allowReminders\": true,\r\n"
    "    \"personality\": \"normal\",\r\n"
    "    \"windowPerch\": false,\r\n"
    "    \"nickname\": \"\",\r\n"
    "    \"birthday\": \"\",\r\n"
    "    \"anniversary\": \"\",\r\n"
    "    \"customReminderText\": \"\",\r\n"
    "    \"customReminderMins\": 0,\r\n"
    "    \"speakLines\": false,\r\n"
    "    \"hourlyChime\": false,\r\n"
    "    \"weatherCity\": \"\",\r\n"
    "    \"secondSpriteId\": null,\r\n"
    "    \"voiceVolume\": 0.8,\r\n"
    "    \"sfxVolume\": 0.6,\r\n"
    "    \"allowTelemetry\": true\r\n"
    "}\r\n";

// Like the settings text, this ends up under the store key "app", not at the top of the file.
constexpr std::string_view kDefaultPets = "[]\r\n";

void print_line(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

std::string_view default_config_text(std::string_view name) {
  if (name == "settings.json") return kDefaultSettings;
  if (name == "pets.json") return kDefaultPets;
  return {};
}

void create_default_config(shell::App&, std::string_view name) {
  std::filesystem::path path = resolve_data_path(name);
  std::error_code ec;
  // An existing file is never overwritten; if the check itself fails, the file counts as missing
  // and is created.
  if (std::filesystem::exists(path, ec)) return;
  std::string_view text = default_config_text(name);
  // Names without a built-in default get no file.
  if (text.empty()) return;
  Json value = Json::parse(text);

  std::optional<std::string> err;
  auto store = shell::stores().open(path, &err);
  if (!store) {
    print_line(fmt::format("Error opening store {}: {}", name, err.value_or("unknown error")));
    return;
  }
  store->set("app", std::move(value));
  if (auto save_err = store->save()) print_line(fmt::format("Error saving store {}: {}", name, *save_err));
  log::info(kTarget, "Create default config file: {}", name);
}

NativeSettings settings_from_text(const std::string& text, std::string* error) {
  Json doc = Json::object();
  try {
    doc = Json::parse(text);
  } catch (const Json::exception& e) {
    if (error) *error = e.what();
    doc = Json::object();
  }
  // Defaults come first, so any part the document lacks, or holds with another type, keeps them:
  // {"app":{"theme":3}} gives the theme "dark".
  NativeSettings out{"dark", ""};
  const Json* section = nullptr;
  if (doc.is_object())
    if (auto it = doc.find("app"); it != doc.end() && it->is_object()) section = &*it;
  if (section) {
    if (auto it = section->find("theme"); it != section->end() && it->is_string()) out.theme = it->get<std::string>();
    if (auto it = section->find("language"); it != section->end() && it->is_string())
      out.language = it->get<std::string>();
  }
  // An empty or "auto" language is resolved here: with only LANG=ja_JP.UTF-8 set, "auto" becomes
  // "ja".
  if (out.language.empty() || out.language == "auto") out.language = detect_language();
  return out;
}

NativeSettings read_app_config() {
  std::filesystem::path path = resolve_data_path("settings.json");
  std::string text;
  std::optional<std::string> err = shell::read_file(path, text);
  // Invalid UTF-8 is treated like a read failure, so the defaults below apply.
  if (!err && !shell::is_valid_utf8(text)) err = "stream did not contain valid UTF-8";
  if (err) {
    log::error(kTarget, "Error reading settings.json: {}", *err);
    return {"dark", detect_language()};
  }
  // Every leading mark is dropped, not just one: two marks before "{}" leave start at 6 and the
  // text "{}". Once start reaches the end, compare sees a shorter piece and the loop stops.
  static constexpr std::string_view kBom = "\xEF\xBB\xBF";
  std::size_t start = 0;
  while (text.compare(start, kBom.size(), kBom) == 0) start += kBom.size();
  text.erase(0, start);
  std::string parse_error;
  NativeSettings out = settings_from_text(text, &parse_error);
  if (!parse_error.empty()) log::error(kTarget, "settings.json parse failed, using defaults: {}", parse_error);
  return out;
}

// Only the first two bytes count, so "zh-TW" and "zh" match while "z", "" and "ZH" do not.
bool is_chinese(std::string_view language) { return language.substr(0, 2) == "zh"; }
bool is_japanese(std::string_view language) { return language.substr(0, 2) == "ja"; }

}  // namespace velkamo::conf
