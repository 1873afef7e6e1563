// binding.h: how a quarlo.* API function reads its arguments and raises its errors; the one pattern.
//
// Writing a namespace module (src/ns/<name>.cpp), for every engineer who adds one:
//  1. Each API function is an implementation `Result<int, ScriptError> name(lua_State* L)` that
//     returns the number of values it pushed, or an error. It starts with
//     `CallArgs args(L, "quarlo.draw.rect");` (a method: `CallArgs::method(L, "quarlo.Image:blit")`,
//     whose argument 1 is the one after the object).
//  2. Arguments are read only through the readers below; each gives a Result, and a failed read ends
//     the function: `auto x = arg_number(args, 1, "x"); if (!x) return err(x.error());`. Checks of the
//     namespace's own build their error with `arg_error` / `call_error` (never their own message form).
//  3. The namespace's table is registered by one function `register_<name>_api(lua_State* L, int
//     quarlo_index, const char* field, const StateHandle& state)`, put in its place in ns/mod.cpp's
//     list, that calls `install_namespace(L, quarlo_index, field, kFunctions)` with a static
//     name-to-function table whose entries are `{"rect", lua_entry<rect>}`.
//  4. The ScriptState is reached with `script_state(L)` (script_state.h), borrowed only between two
//     calls into Lua: never keep the reference across `lua_call` or anything that may run game code.
//  5. Userdata types are named by a `UserdataType` below; a namespace makes its metatable with
//     `userdata_metatable` and reads its objects with `arg_userdata`.
// Only `lua_entry` raises: nothing in ns/ calls lua_error or formats an argument message itself. Lua is
// built as C++ here, so a Lua error unwinds as an exception and destructors run; never `catch (...)`
// around a Lua call without rethrowing.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "errors.h"
#include "quarlo/core/result.h"
#include "quarlo/render/color.h"

struct lua_State;

namespace quarlo::script {

// The arguments of one API call: stack positions first .. first + count - 1. A position past them reads
// as nil, so a missing argument and an explicit nil are the same to every reader.
class CallArgs {
 public:
  CallArgs(lua_State* L, const char* name);  // every value on the stack is an argument
  static CallArgs method(lua_State* L, const char* name);  // stack position 1 is the object

  lua_State* lua() const { return L_; }
  const char* name() const { return name_; }
  int count() const { return count_; }
  // The stack index of argument n (n >= 1), or 0 when it was not passed.
  int index(int n) const;
  int type(int n) const;  // LUA_TNIL for an argument not passed

 private:
  CallArgs(lua_State* L, const char* name, int first);
  lua_State* L_;
  const char* name_;  // static text
  int first_;         // stack index of argument 1
  int count_;
};

// Error builders; the error is raised by returning it from the implementation.
ScriptError error_at_caller(const CallArgs& args, std::string message);           // file, line, function
ScriptError arg_error(const CallArgs& args, int n, std::string_view name, std::string_view detail);  // "argument {} ({}) {}"
ScriptError arg_type_error(const CallArgs& args, int n, std::string_view name, std::string_view expected);  // "expected {}, got {}"
ScriptError call_error(const CallArgs& args, std::string message);  // no argument prefix
ScriptError call_error_from_script_error(const CallArgs& args, const ScriptError& e);  // e's text as the message

// A float as messages and arg_string show it: shortest decimal, no exponent, "NaN", "inf", "-inf".
std::string float_text(double v);

template <class T>
using ArgResult = Result<T, ScriptError>;

bool arg_present(const CallArgs& args, int n);
int arg_value(const CallArgs& args, int n);  // stack index; 0 for an argument not passed (nil)
ArgResult<double> arg_number(const CallArgs& args, int n, std::string_view name);
ArgResult<double> arg_opt_number(const CallArgs& args, int n, std::string_view name, double fallback);
// An integer, or a float without fraction converted toward zero, saturating at the i64 range.
ArgResult<int64_t> arg_integer(const CallArgs& args, int n, std::string_view name);
// A string (invalid UTF-8 replaced by U+FFFD) or a number as its shortest decimal, never an exponent.
ArgResult<std::string> arg_string(const CallArgs& args, int n, std::string_view name);
// A Lua string's bytes unchanged; valid while the argument is on the stack.
ArgResult<std::string_view> arg_lua_string(const CallArgs& args, int n, std::string_view name);
ArgResult<int> arg_table(const CallArgs& args, int n, std::string_view name);  // stack index
ArgResult<std::optional<int>> arg_opt_table(const CallArgs& args, int n, std::string_view name);
ArgResult<std::optional<int>> arg_opt_function(const CallArgs& args, int n, std::string_view name);
// A colour table {r, g, b, a = 1}; the packed integer form is read by the drawing API's own reader.
ArgResult<render::Rgba> arg_color(const CallArgs& args, int n, std::string_view name);

// Fields of the table at stack index `table` that argument n holds; errors are argument n's:
// "field {} expected number, got {}". A missing field_number is an error; field_opt_number gives the
// default for nil and for a field whose read fails.
ArgResult<float> field_number(const CallArgs& args, int n, std::string_view name, int table, const char* field);
ArgResult<double> field_opt_number(const CallArgs& args, int n, std::string_view name, int table, const char* field,
                                   double fallback);
// Reads a first (default 1), then r, g, b; channels are not clamped.
ArgResult<render::Rgba> read_color_table(const CallArgs& args, int n, std::string_view name, int table);

// A registered userdata type: its metatable's registry key and the word messages expect. ORDER
// namespaces: a namespace with objects adds its type below (see namespace_list.cpp).
struct UserdataType {
  const char* key;       // registry name of the metatable ("quarlo.Map")
  const char* expected;  // "Map"
};
inline constexpr UserdataType kMapType{"quarlo.Map", "Map"};
inline constexpr UserdataType kMeshType{"quarlo.Mesh", "Mesh"};
inline constexpr UserdataType kImageType{"quarlo.Image", "Image"};
inline constexpr UserdataType kMaterialType{"quarlo.Material", "Material"};
inline constexpr UserdataType kModelType{"quarlo.Model", "Model"};
inline constexpr UserdataType kAnimatorType{"quarlo.Animator", "Animator"};
inline constexpr UserdataType kClipType{"quarlo.Clip", "Clip"};
inline constexpr UserdataType kHandleType{"quarlo.Handle", "Texture or Sound"};
inline constexpr UserdataType kNetType{"quarlo.NetType", "net.Type"};

// Pushes the type's metatable, creating it on first use (protected from game code); true when it was
// created now (fill it then). A __gc put in it must be safe to run twice on one object.
bool userdata_metatable(lua_State* L, const UserdataType& type);
// The block of a full userdata of that type; another value (another type's userdata too) is the type
// error with the type's expected word, or `expected` when given.
ArgResult<void*> arg_userdata(const CallArgs& args, int n, std::string_view name, const UserdataType& type,
                              std::string_view expected = {});

// Pushes the error object and raises it. Only lua_entry calls it.
[[noreturn]] void raise_script_error(lua_State* L, const ScriptError& e);

// The error a C++ exception out of an API body becomes, at the calling script's line: "not enough
// memory" for std::bad_alloc, the stop's own text for StopRequested (a long loop that met a due stop),
// else "internal error: {what}".
ScriptError exception_error(lua_State* L, const std::exception& e);

// Lua's own errors are not std::exceptions, so they pass through the catch untouched; a C++
// exception is turned into a Lua error once its handler has ended, never thrown across Lua frames.
template <ArgResult<int> (*Impl)(lua_State*)>
int lua_entry(lua_State* L) {
  std::optional<ScriptError> failure;
  try {
    ArgResult<int> r = Impl(L);
    if (r) return *r;                  // number of values pushed
    failure = std::move(r).error();
  } catch (const std::exception& e) {
    failure = exception_error(L, e);
  }
  raise_script_error(L, *failure);     // copies the record into Lua, then throws; failure goes on the way out
}

// One API function of a namespace table.
struct ApiFunction {
  const char* name;
  int (*fn)(lua_State*);  // a lua_entry<impl>
};
// Creates the namespace table with `functions`, stores it as quarlo[field]. Lua errors propagate.
void install_namespace(lua_State* L, int quarlo_index, const char* field, std::span<const ApiFunction> functions);

}  // namespace quarlo::script
