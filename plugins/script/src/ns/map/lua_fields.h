// lua_fields.h: reading a field of a game's table the way the map readers do: an ordinary index
// (__index honoured) that reads as nil when the index itself raises.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quarlo/core/result.h"

struct lua_State;

namespace quarlo::script {

// Pushes t[key] for the table at stack index `table`; nil when the read raises.
void push_field(lua_State* L, int table, const char* key);
void push_index(lua_State* L, int table, int64_t key);

// Restores the stack top when it goes, whatever was pushed meanwhile.
class StackScope {
 public:
  explicit StackScope(lua_State* L);
  ~StackScope();
  StackScope(const StackScope&) = delete;
  StackScope& operator=(const StackScope&) = delete;

 private:
  lua_State* L_;
  int top_;
};

// The value at `at` as a finite number (an integer widened); nil gives the fallback when there is one.
// Otherwise "{path} expected a finite number, got {}" or "{path} expected number, got {type}".
Result<double, std::string> finite_number(lua_State* L, int at, std::string_view path, std::optional<double> fallback);

}  // namespace quarlo::script
