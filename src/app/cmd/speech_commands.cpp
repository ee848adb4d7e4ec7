// Reading a line aloud where the web view has no voice for its language:
// Chinese and Japanese go through espeak-ng with the page's volume and rate.
#include <algorithm>

#include "app/cmd/commands.hpp"
#include "shell/environment.hpp"

namespace velkamo::cmd {

std::optional<std::vector<std::string>> speech_command(std::string_view lang, std::uint64_t volume_percent,
                                                       std::uint64_t rate_percent) {
  const char* voice = lang == "zh" ? "cmn" : lang == "ja" ? "ja" : nullptr;
  if (!voice) return std::nullopt;
  // espeak-ng's amplitude 100 is its normal loudness, as volume 1 is the web view's.
  auto amplitude = std::min<std::uint64_t>(volume_percent, 100);
  // Its normal speed is 175 words a minute; the rate scales it as the web view's rate does.
  auto speed = std::clamp<std::uint64_t>(175 * std::min<std::uint64_t>(rate_percent, 1000) / 100, 80, 450);
  return std::vector<std::string>{"espeak-ng", "-b", "1", "-v", voice, "-a", std::to_string(amplitude), "-s",
                                  std::to_string(speed)};
}

std::optional<std::string> speak_line(const std::string& text, const std::string& lang, std::uint64_t volume_percent,
                                      std::uint64_t rate_percent) {
  auto argv = speech_command(lang, volume_percent, rate_percent);
  if (!argv) return "no native voice for language " + lang;
  if (text.empty()) return std::string("nothing to speak");
  return platform::speak_through(*argv, cut_chars(text, kSpeakMaxChars), shell::user_environment());
}

}  // namespace velkamo::cmd
