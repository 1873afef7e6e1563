// json.h: the one conversion between Lua tables and JSON, used by saves, script events and the game
// configuration. Include <nlohmann/json.hpp> where a value is built or read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "quarlo/core/result.h"

struct lua_State;

namespace quarlo::script {

// A plain table nests at most this many tables (the top one counts): deeper means a cycle or a table
// no save or event should carry.
inline constexpr size_t kMaxTableDepth = 64;
// JSON read from outside (a save file, an event from another plugin) nests at most this deep before
// it becomes Lua; deeper text is refused rather than risking the C stack.
inline constexpr size_t kMaxJsonDepth = 200;

// One conversion of a Lua value makes at most this many values and this much text: a table reached
// twice is written out twice, so shared tables could otherwise expand without bound.
inline constexpr size_t kMaxJsonValues = 1'000'000;
inline constexpr size_t kMaxJsonText = size_t{64} << 20;  // bytes

// One step from the converted top table: a string key, or an integer index (the Lua key, 1-based).
using KeyStep = std::variant<std::string, int64_t>;
using KeyPath = std::vector<KeyStep>;

// "a.b[3].c": index steps in brackets, key steps after a "." unless first; keys written as they are.
std::string key_path_text(const KeyPath& path);

struct JsonConvertError {
  std::string path;     // key_path_text of where it happened; empty at the top table
  std::string message;  // "mixes integer and string keys", ...
};
// `field "path" ` (only with a path), the message, then ", not serializable".
std::string to_string(const JsonConvertError& e);

// The table at stack index `index` as a JSON object or array. Raw traversal; keys are classified before
// any value converts; records come out with their keys in ascending byte order. Past the budget above
// the error is "expands past {} values" or "expands past {} MiB of JSON text", at the top table.
[[nodiscard]] Result<nlohmann::json, JsonConvertError> table_to_json(lua_State* L, int index);
// One value; `path` is the caller's, a step pushed before each nested value and popped after it.
[[nodiscard]] Result<nlohmann::json, JsonConvertError> value_to_json(lua_State* L, int index, KeyPath& path);

// Compact UTF-8 text: no blanks, no final newline; empty should the writer fail.
std::string json_to_text(const nlohmann::json& value);

// The JSON value of the bytes when they are valid JSON whose top value is an object or an array.
std::optional<nlohmann::json> parse_json_table(std::span<const uint8_t> bytes);

// True when the value nests no deeper than `limit` arrays and objects (the top one counts).
bool json_within_depth(const nlohmann::json& value, size_t limit = kMaxJsonDepth);

// Pushes the value as a fresh Lua value (null is nil; integers that fit i64 stay integers). A value
// nesting deeper than kMaxJsonDepth pushes nothing and gives the error "nests deeper than 200 levels".
// Lua's own errors (out of memory) are raised.
[[nodiscard]] Result<void> json_to_lua(lua_State* L, const nlohmann::json& value);

}  // namespace quarlo::script
