// play_driver.h: a play file driving a running game: the file's function, called once per running frame,
// asks through its control table for key, button, stick and pointer input, which reaches the game as
// platform messages on the engine bus one frame later.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors.h"
#include "quarlo/core/events.h"
#include "quarlo/core/result.h"
#include "quarlo/input/input_id.h"
#include "quarlo/math/vector_math.h"
#include "script_state.h"

struct lua_State;

namespace quarlo {
class Bus;
}

namespace quarlo::script {

class ScriptRuntime;

// The play pad: the gamepad every pad input of a play file comes from.
inline constexpr uint32_t kPlayPadId = 0x7000;
inline constexpr std::string_view kPlayPadName = "Play Gamepad";

// One input asked for by the play file, waiting for the flush.
struct PlayEvent {
  enum Kind : uint8_t { Button, Stick, Pointer, MouseDelta, Text };
  Kind kind = Button;
  input::InputId code = 0;  // Button
  bool down = false;        // Button
  bool right = false;       // Stick: the right stick
  float x = 0, y = 0;       // Stick: -1..1; Pointer: device pixels; MouseDelta: raw motion
  std::string text{};       // Text: one typed character
};

struct PlayHold {
  input::InputId code = 0;
  std::optional<double> left;  // seconds until released; none: until t.release
};

// What the control table's functions queue and hold; shared by the driver and every function of `t`,
// and kept across a reload of the game.
struct PlayInput {
  std::vector<PlayEvent> events;   // in the order asked for; emptied by each flush
  std::vector<PlayHold> holds;     // held inputs in press order
  math::Vec2 pointer{0, 0};        // the last pointer position sent, device pixels
  uint8_t modifier_keys = 0;       // modifier keys sent down (ModifierKeys)
  bool pad_connected = false;      // the play pad was announced
  std::vector<input::InputId> clicks_due;  // t.click's buttons, pressed the frame after its pointer move
};

// Invariant: `play_ref` and `t_ref` are registry references of the Lua state of the ScriptState in
// `state`, valid while that state's runtime lives. Main thread only.
struct PlayDriver {
  std::filesystem::path path;   // as configured
  std::string path_text;        // path as UTF-8 (invalid bytes as U+FFFD): the file in every message
  int play_ref = 0;             // the function the file returned
  int t_ref = 0;                // the control table handed to every call
  std::shared_ptr<PlayInput> input;
  std::weak_ptr<ScriptState> state;  // the state loaded for; another one means the game was reloaded
  uint64_t frame = 0;           // calls made
  bool stopped = false;         // an uncaught error or a failed reload: no more calls
};

// The play file of this run: the per-thread setting (set_play_file_path), empty unless set before the
// game starts.
std::optional<std::filesystem::path> play_file_path();

// The configured play file loaded into the game's Lua state (".lua" as is, else Teal checked against
// the API declarations and compiled). No path: none, silently. A failure logs its lines and
// "[script] play: {} did not load; nothing drives the input" and gives its lines as one error.
Result<std::optional<PlayDriver>, ScriptError> load_play_file(const std::filesystem::path& game_dir, ScriptRuntime& rt,
                                                              const StateHandle& state);

// One play step of a running frame, before the game's own: the file loaded again after a reload, due
// holds released, the call play(t, frame, Game), and everything queued published on `bus`. An error of
// the call (or of a reload of the file) stops the driver and is returned; held inputs stay held.
[[nodiscard]] Result<void, ScriptError> play_file_frame(PlayDriver& driver, const std::filesystem::path& game_dir,
                                                        ScriptRuntime& rt, const StateHandle& state, float dt, Bus& bus);

// The control table `t` (press, release, stick, pointer, mouse_delta, click, type) pushed onto L; its functions name
// `path_text` in their messages and queue into `input`.
void push_play_table(lua_State* L, std::string path_text, std::shared_ptr<PlayInput> input);
// A press of `code` queued and held for `left` seconds (none: until released); pressing a held code
// again restarts its hold and sends a second press.
void press_code(PlayInput& in, input::InputId code, std::optional<double> left);
// The queued events taken and turned into platform messages, in order, the play pad announced before
// its first message.
std::vector<BusEvent> take_play_messages(PlayInput& input);

}  // namespace quarlo::script
