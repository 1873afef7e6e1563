// errors.h: the script runtime's one error record, its text, and the conversion of Lua errors into it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "quarlo/teal/teal_diagnostic.h"

struct lua_State;

namespace quarlo::script {

// Every error the runtime reports and every error an API function raises. Text (to_string):
// "file:line: function: message", the line only with a file above 0, each part only when present.
struct ScriptError {
  std::string file;      // chunk name without its '@' ("main.tl"); empty when none
  uint32_t line = 0;     // 0 when none
  std::string function;  // full API name as scripts write it ("quarlo.draw.rect", "require"); may be empty
  std::string message;   // without position or function

  friend bool operator==(const ScriptError&, const ScriptError&) = default;
};

std::string to_string(const ScriptError& e);

// One error of a game load: a runtime error or a Teal diagnostic; its text is the text of what it holds.
using LoadError = std::variant<ScriptError, teal::TealDiagnostic>;
std::string to_string(const LoadError& e);

// Lua's "file:line: message" (traceback cut off) split into its parts; a head whose file part is empty
// or holds a blank, or whose line is not a u32, stays whole in the message.
ScriptError parse_lua_error_message(std::string_view text);

// The error value at `index` after a failed load or call that returned `status`: the ScriptError it
// carries, else the parts of its text ("out of memory: ..." for a memory error).
ScriptError script_error_from_lua(lua_State* L, int status, int index);

// The error object that carries a whole ScriptError through Lua (pcall, re-raising) unchanged; its
// tostring is the error's text.
void push_script_error(lua_State* L, const ScriptError& e);
const ScriptError* to_script_error(lua_State* L, int index);  // nullptr when the value is not one

// Hides the metatable at `index` from game code: getmetatable gives false and setmetatable refuses,
// so no script reaches an engine __gc or swaps an engine object's methods. Every metatable the engine
// puts on a value a script can hold gets this.
void protect_metatable(lua_State* L, int index);

// Where the Lua code that called the running API function stands: chunk source without '@' (empty for
// a chunk loaded from a string) and current line (0 when unknown).
struct CallerLocation {
  std::string file;
  uint32_t line = 0;
};
CallerLocation caller_location(lua_State* L);

// Lua's own type names as messages print them: integers and floats are "number", every userdata
// "userdata" whatever its registered type; an error object is "error". A missing argument is "nil".
std::string_view lua_type_name(lua_State* L, int index);

}  // namespace quarlo::script
