#pragma once
// The settings document "settings.json" (a key-value store file whose key
// "app" holds the settings object) and the native view of it.
#include <string>
#include <string_view>

#include "shell/shell.hpp"

namespace velkamo::conf {

struct NativeSettings {
  std::string theme;     // "dark" unless the document says otherwise
  std::string language;  // as stored, or the system language for "auto"
};

// The built-in default text of a data file ("settings.json", "pets.json"),
// empty for any other name.
std::string_view default_config_text(std::string_view name);

// Creates the data file `name` with its default content when it is missing.
// Failures are printed on standard output; nothing reaches the caller.
void create_default_config(shell::App& app, std::string_view name);

// Reads "settings.json" afresh; falls back to "dark" and the system language.
NativeSettings read_app_config();

// The record from the document's text (already free of a byte-order mark);
// `error` receives the parse failure, if any.
NativeSettings settings_from_text(const std::string& text, std::string* error);

// The language families the native texts come in, from the first two bytes
// of a stored language (case-sensitive).
bool is_chinese(std::string_view language);
bool is_japanese(std::string_view language);

}  // namespace velkamo::conf
