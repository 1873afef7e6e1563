// args.h: the player's command line: flags into a PlayerCommand, the usage text and the version line.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quarlo/player/cli_net.h"

namespace quarlo::player {

// One run's configuration from the command line; all absent or false at the start.
struct PlayerConfig {
  std::optional<uint64_t> max_frames;  // --max-frames=N, N > 0
  std::optional<double> max_seconds;   // --max-seconds=S, finite, S > 0
  NetArgs net;
  bool headless = false;  // --headless
  bool mute = false;      // --mute
};

struct PlayerCommand {
  enum class Kind : uint8_t {
    Run,             // run the game with `config`
    ErrorSceneRun,   // --error-scene: show the scene an earlier run wrote, with `config`
    Version,         // --version or -V
    Help,            // --help or -h
    Rejected,        // `message` says why
  };
  Kind kind = Kind::Run;
  PlayerConfig config;
  std::string message;
};

// Reads the arguments (without the program name) in order; the first failing one is the message.
PlayerCommand parse_player_args(std::span<const std::string> args);

// "unknown argument {}" with the argument as a literal: the refusal of an argument nothing takes.
std::string unknown_argument_message(std::string_view arg);
// A refused command line on standard error: the message, an empty line and the usage text; gives the
// exit code, 2.
int refuse_command_line(std::string_view message, std::string_view usage);

// The usage text, every line ended by a line feed.
extern const std::string_view usage_text;

// "quarlo-player 0.1.0 commit <12 hex digits or unknown> features <list>", without a line feed.
std::string version_text();
// The features this build has, comma-separated ("windowed"); "none" when it has none.
std::string build_features();

// The text as a double-quoted literal with backslash escapes (\" \\ \n \r \t \0, and \u{hex} for
// other control or unprintable characters), as command-line messages show values: the engine's one
// quoting of names in messages (quoted_name).
std::string literal_text(std::string_view text);

}  // namespace quarlo::player
