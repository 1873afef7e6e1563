// test_state.h: the test harness's part of a ScriptState, present only in test mode.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "quarlo/input/input_id.h"

struct lua_State;

namespace quarlo::script {

// The Unix time every test starts at: 2026-01-01 00:00 UTC.
inline constexpr double kTestClockStart = 1767225600;

// One quarlo.test.test call, in call order.
struct RegisteredTest {
  std::string name;
  int coroutine = 0;  // registry reference of the test's thread; 0 once the runner took it
  uint32_t line = 0;  // line of the registering call; 0 when it had none
};

// Its presence switches a state into test mode. Every queue below is filled by the quarlo.test input
// primitives and emptied by the next test frame's input phase; a game load (quarlo.test.load) empties
// them all, `held` and `bindings` too, and keeps `clock`, `config`, `size`, `pointer_ui` and `seed`.
struct TestState {
  std::vector<RegisteredTest> tests;                          // registration order; appended while tests run
  std::vector<std::pair<input::InputId, bool>> keys;          // (input, down) press and release events
  std::vector<std::pair<input::InputId, std::optional<uint32_t>>> held;  // held inputs, frames left (none: until released)
  std::vector<std::pair<std::string, input::InputId>> bindings;  // (action, input) in binding order
  struct Stick {
    bool right = false;  // the right stick; else the left
    float x = 0, y = 0;  // -1..1
  };
  std::vector<Stick> sticks;                                  // stick moves in call order
  std::vector<std::string> typed;                             // one piece per typed character
  std::vector<std::pair<float, float>> mouse_deltas;          // raw motions, device units
  std::vector<float> wheel;                                   // turns in notches, up positive
  struct Touch {
    uint64_t id = 0;     // finger id, >= 1
    float x = 0, y = 0;  // logical units
    bool down = false;
  };
  std::vector<Touch> touches;                                 // finger events in call order
  std::optional<uint32_t> max_fps;                            // the last quarlo.window.set_max_fps; cleared at each load
  std::shared_ptr<const nlohmann::json> config;               // replaces the project's [game] table when set
  std::map<std::string, double> save_times;                   // save name -> test time of its last write
  std::string save_subfolder;                                 // a simulated peer's own save folder inside the
                                                              // test's ("sim1-player1"); empty: the test's own
  uint64_t seed = 0;                                          // the run's seed
  double clock = kTestClockStart;                             // quarlo.time.unix's value: Unix seconds, fixed unless set
  std::optional<std::pair<float, float>> pointer;             // pointer position for the next frame, not yet sent
  std::optional<std::pair<float, float>> size;                // window size in device pixels set by quarlo.test.resize; per test
  int loaded_game = 0;                                        // registry reference of the last loaded Game table, which
                                                              // the network notices of the test's session call back; 0: none
  uint8_t modifier_keys = 0;                                  // modifier keys sent down (ModifierKeys); cleared at each load
  bool pointer_ui = false;                                    // the pending pointer is in UI units
  bool quit_requested = false;                                // quarlo.app.quit was called since the last load
  lua_State* running_test = nullptr;                          // the thread of the test function while it runs:
                                                              // only it may yield to the runner for frames
};

}  // namespace quarlo::script
