// error_overlay.h: the development runner's error overlay (a failed reload, and the first runtime error
// of the running version with how many came after it, drawn over the game) and the run's count of
// runtime errors.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarlo::script {

struct ScriptState;

// What the overlay shows: the first error's text (file:line and message) and the errors since.
struct FirstError {
  std::string text;
  uint64_t since = 0;
};

// What the overlay shows of a reload that failed: its first error's text and how many came with it.
struct ReloadFailure {
  std::string text;
  uint64_t more = 0;
};

// Whether the embedding program asked for the overlay (quarlo/handover/handover_slots.h sets it).
bool error_overlay_on();
// Called by the plugin's init: the count starts again for this run.
void start_runtime_error_count();
// Counts one runtime error of the running game.
void count_runtime_error();

// One line of the overlay: a block's first line is its heading (bold), the lines of its text follow, and
// its count lines (how many more errors, whether the previous code runs) close it in another colour.
struct OverlayLine {
  enum class Kind { Heading, Text, Count };
  std::string text;
  Kind kind = Kind::Text;
};

// The overlay's lines: a failed reload's block (its first error, how many more, and that the previous
// code is still running), then the first runtime error's (and how many came since); none when there is
// neither. Each block holds at most six lines of its error's text, each cut at 160 bytes.
std::vector<OverlayLine> error_overlay_lines(const ReloadFailure* reload, const FirstError* first);

// Draws the overlay into the frame's 2D list, on the top layer and in device pixels, over whatever the
// game drew this frame: a failed reload (saying the previous code still runs), then the first runtime
// error; nothing when there is neither.
void paint_error_overlay(ScriptState& s, const ReloadFailure* reload, const FirstError* first);

}  // namespace quarlo::script
