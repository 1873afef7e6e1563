// run_flags.cpp: the loop's own run arguments, and the list of every argument some host reader takes.
#include "quarlo/host/run_flags.h"

#include <charconv>
#include <string_view>

namespace quarlo::host {
namespace {

// A decimal number filling the whole text (one leading '+' allowed); 0 when it does not parse.
template <class T>
T number_or_zero(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return T{};
  return value;
}

bool take_prefix(std::string_view arg, std::string_view prefix, std::string_view* rest) {
  if (arg.substr(0, prefix.size()) != prefix) return false;
  *rest = arg.substr(prefix.size());
  return true;
}

// Every host run argument: whole arguments, then prefixes (the value follows the equals sign).
constexpr std::string_view kWholeArguments[] = {"-headless", "-mute", "-no-pause-unfocused", "-fullscreen", "-no-vsync"};
constexpr std::string_view kPrefixArguments[] = {"-max-fps=",    "-max-frames=",  "-max-seconds=", "-screenshot=",
                                                 "-screenshot-frame=", "-record=", "-record-from=", "-record-to=",
                                                 "-record-fps=", "-record-audio="};

}  // namespace

bool is_host_run_argument(std::string_view arg) {
  for (std::string_view whole : kWholeArguments)
    if (arg == whole) return true;
  for (std::string_view prefix : kPrefixArguments)
    if (arg.starts_with(prefix)) return true;
  return false;
}

RunFlags parse_run_flags(std::span<const std::string> args) {
  RunFlags f;
  for (const std::string& a : args) {
    std::string_view arg = a, rest;
    // Tested in this order; the first match applies.
    if (take_prefix(arg, "-max-frames=", &rest)) f.max_frames = number_or_zero<uint64_t>(rest);
    else if (take_prefix(arg, "-max-seconds=", &rest)) f.max_seconds = number_or_zero<double>(rest);
    else if (arg == "-no-vsync") f.no_vsync = true;
    else if (arg == "-fullscreen") f.fullscreen = true;
    else if (take_prefix(arg, "-max-fps=", &rest)) f.max_fps = number_or_zero<uint32_t>(rest);
    else if (arg == "-no-pause-unfocused") f.no_pause_unfocused = true;
    else if (arg == "-mute") f.mute = true;
    else if (arg == "-headless") f.headless = true;
  }
  return f;
}

}  // namespace quarlo::host
