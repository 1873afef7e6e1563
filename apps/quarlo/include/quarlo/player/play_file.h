// play_file.h: a play file handed to the engine, the one road quarlo-test --play and quarlo-host-run
// -play= share: the path checked, then set in the script plugin's slot for the run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace quarlo::player {

// The seed of a run a play file drives, and quarlo-test's default: a play file's frame N is the same
// in every runner.
inline constexpr uint64_t kPlaySeed = 1;

// "no play file <path>" when the path is not a regular file; none when it can be used.
std::optional<std::string> play_file_problem(const std::filesystem::path& play);

// The play file that drives the next host run's input (a .lua or .tl file returning
// function(t, frame, game), whose input reaches the game one frame later); none clears it.
void hand_play_file(std::optional<std::filesystem::path> play);

// After a host run: "the game had {} runtime error(s) (the first is above)" when the game or its play
// file raised any (a play file that did not load counts as one), which fails the run of quarlo-host-run
// and of quarlo-test --play; none otherwise.
std::optional<std::string> runtime_error_summary();

}  // namespace quarlo::player
