// args.cpp: the player's flags, read in order; the first test that matches an argument decides it, and
// --version and --help answer at once, before later arguments or the network group rules are read.
#include "quarlo/player/args.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "decimal.h"
#include "quarlo/core/quoted_name.h"

namespace quarlo::player {

const std::string_view usage_text =
    "usage: <game> [flags]\n"
    "\n"
    "With no flags the game opens in a window. Saves and player.log go to the\n"
    "per-user data folder named after the game (~/.local/share/<game> on Linux).\n"
    "Standard error shows the game's own lines, warnings and errors, and last where\n"
    "the log is; with QUARLO_LOG set, every line it passes (QUARLO_LOG=info: all).\n"
    "\n"
    "flags:\n"
    "  --headless        no window, no sound\n"
    "  --max-frames=N    stop after N frames\n"
    "  --max-seconds=S   stop after S seconds\n"
    "  --mute            no sound\n"
    "  --host            host a multiplayer game (--port=N)\n"
    "  --join=ADDR       join one at host:port (--token=T, --room=R, --name=N)\n"
    "  --version         print the engine version, commit and features\n"
    "  --help            print this text\n";

namespace {

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// A decimal floating-point number with an optional sign, fraction and exponent; "inf" and "nan" read.
std::optional<double> parse_seconds(std::string_view text) {
  bool plus = starts_with(text, "+");
  if (plus) text.remove_prefix(1);
  if (text.empty() || (plus && (text.front() == '+' || text.front() == '-'))) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string literal_text(std::string_view text) { return quoted_name(text); }

std::string unknown_argument_message(std::string_view arg) { return fmt::format("unknown argument {}", literal_text(arg)); }

int refuse_command_line(std::string_view message, std::string_view usage) {
  std::string text = fmt::format("{}\n\n{}\n", message, usage);
  (void)std::fwrite(text.data(), 1, text.size(), stderr);
  return 2;
}

PlayerCommand parse_player_args(std::span<const std::string> args) {
  PlayerCommand cmd;
  bool error_scene = false;
  auto reject = [](std::string message) {
    PlayerCommand r;
    r.kind = PlayerCommand::Kind::Rejected;
    r.message = std::move(message);
    return r;
  };
  PlayerConfig& cfg = cmd.config;
  for (const std::string& arg : args) {
    if (arg == "--error-scene") {
      error_scene = true;
      continue;
    }
    auto net = parse_net_args(arg, cfg.net);
    if (!net) return reject(std::move(net.error()));
    if (*net) continue;
    if (arg == "--version" || arg == "-V") return PlayerCommand{PlayerCommand::Kind::Version, {}, {}};
    if (arg == "--help" || arg == "-h") return PlayerCommand{PlayerCommand::Kind::Help, {}, {}};
    if (arg == "--headless") {
      cfg.headless = true;
    } else if (arg == "--mute") {
      cfg.mute = true;
    } else if (starts_with(arg, "-psn_")) {
      // Added by some desktop launchers; carries nothing for us.
    } else if (std::string_view rest = arg; starts_with(rest, "--max-frames=")) {
      rest.remove_prefix(13);
      auto n = parse_decimal(rest);
      if (!n || *n == 0) return reject(fmt::format("--max-frames expects a whole number > 0, got {}", literal_text(rest)));
      cfg.max_frames = *n;
    } else if (starts_with(rest, "--max-seconds=")) {
      rest.remove_prefix(14);
      auto s = parse_seconds(rest);
      if (!s || !std::isfinite(*s) || !(*s > 0)) return reject(fmt::format("--max-seconds expects a number > 0, got {}", literal_text(rest)));
      cfg.max_seconds = *s;
    } else {
      return reject(unknown_argument_message(arg));
    }
  }
  auto group = check_net_args(cfg.net);
  if (!group) return reject(std::move(group.error()));
  cmd.kind = error_scene ? PlayerCommand::Kind::ErrorSceneRun : PlayerCommand::Kind::Run;
  return cmd;
}

}  // namespace quarlo::player
