// runtime.h: one loaded game's Lua state, its Game table, and the calls of the game's callbacks.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "errors.h"
#include "input_event.h"
#include "quarlo/core/result.h"
#include "script_state.h"

struct lua_State;

namespace quarlo::script {

// Owns its Lua state for its whole life. `game` is empty until run_entry_chunk stores the table.
class ScriptRuntime {
 public:
  ScriptRuntime(std::string entry_name, lua_State* lua);
  ScriptRuntime(const ScriptRuntime&) = delete;
  ScriptRuntime& operator=(const ScriptRuntime&) = delete;
  ~ScriptRuntime();  // closes the state

  const std::string& entry_name() const { return entry_name_; }
  lua_State* lua() const { return lua_; }
  bool has_game() const { return game_ref_ != 0; }
  int game_ref() const { return game_ref_; }  // registry reference of the Game table; 0 none
  // Pushes the Game table (nil without one).
  void push_game() const;
  void set_game_from_top();  // pops a table and keeps it as the Game table, releasing an earlier one

 private:
  std::string entry_name_;  // the configured entry ("main.tl"); the file of errors that carry none
  lua_State* lua_;
  int game_ref_ = 0;        // registry reference; 0: none
};

// A Lua state with its libraries, the quarlo table, require, print and the standard library.
[[nodiscard]] Result<lua_State*, ScriptError> create_lua_state(const StateHandle& state);
// The runtime, or "script VM setup failed: {}".
[[nodiscard]] Result<std::unique_ptr<ScriptRuntime>, ScriptError> new_script_runtime(std::string entry_name,
                                                                                      const StateHandle& state);

// Runs the entry chunk (named "@" + name; `compiled` accepts binary chunks only, else text only) and
// keeps the table it returns as the Game table.
[[nodiscard]] Result<void, ScriptError> run_entry_chunk(ScriptRuntime& rt, std::span<const uint8_t> chunk, bool compiled,
                                                        std::string_view name);
// run_entry_chunk, then Game.load.
[[nodiscard]] Result<void, ScriptError> load_compiled_entry(ScriptRuntime& rt, std::span<const uint8_t> chunk,
                                                            std::string_view name);
[[nodiscard]] Result<void, ScriptError> load_text_entry(ScriptRuntime& rt, std::span<const uint8_t> chunk,
                                                        std::string_view name);

// The argument of one callback: none, dt, a focus flag, a text, or an input event.
using CallbackArg = std::variant<std::monostate, double, bool, std::string_view, const InputEvent*>;

// Calls Game[name] when it is a function: true when called, false for no Game table or a nil field.
[[nodiscard]] Result<bool, ScriptError> call_game_callback(ScriptRuntime& rt, const char* name, CallbackArg arg = {});
// The same for the table under registry reference `table_ref` (a game that test mode steps); errors
// that name no file name the runtime's entry.
[[nodiscard]] Result<bool, ScriptError> call_table_callback(ScriptRuntime& rt, int table_ref, const char* name,
                                                            CallbackArg arg = {});

// Whether the Game table holds a function under `name`, read raw (no game code runs).
bool game_has_function(const ScriptRuntime& rt, const char* name);

// The entry's file filled into an error that names none.
ScriptError with_default_file(ScriptError e, std::string_view file);

}  // namespace quarlo::script
