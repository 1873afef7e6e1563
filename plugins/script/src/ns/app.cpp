// app.cpp: quarlo.app.env, config and quit.
//
// config reads the project file's [game] table on its own (not the player's project record), once per
// load, as a JSON value; every call builds a fresh Lua table from it. env answers nil in test mode and
// for the variable that holds the network's token key, so game code never sees that secret.
#include "ns/app.h"

#include <lua.hpp>

#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <toml++/toml.h>

#include "binding.h"
#include "game_files.h"
#include "ns/engine_queue.h"
#include "ns/json.h"
#include "quarlo/core/utf8.h"
#include "quarlo/game/toml_depth.h"
#include "quarlo/log/log.h"
#include "test_state.h"

namespace quarlo::script {
namespace {

using nlohmann::json;

constexpr const char* kDefaultKeyEnv = "QUARLO_NET_TOKEN_KEY";
constexpr const char* kKeyEnvOverride = "QUARLO_NET_KEY_ENV";

std::optional<toml::table> project_table(const ScriptState& s) {
  auto text = read_game_text(s, "quarlo.toml");
  if (!text || !toml_nests_within(*text)) return std::nullopt;
  try {
    return toml::parse(*text);
  } catch (const toml::parse_error&) {
    return std::nullopt;
  }
}

template <class T>
std::string streamed(const T& v) {
  std::ostringstream os;
  os << v;
  return os.str();
}

// The parse was given text that nests at most kMaxTomlDepth levels; the bound here keeps the recursion
// finite whatever the parser made of it.
json toml_to_json(const toml::node& node, size_t depth = 1) {
  if (depth > kMaxTomlDepth) return json(nullptr);
  switch (node.type()) {
    case toml::node_type::string: return json(node.as_string()->get());
    case toml::node_type::integer: return json(node.as_integer()->get());
    case toml::node_type::floating_point: {
      double v = node.as_floating_point()->get();
      return std::isfinite(v) ? json(v) : json(nullptr);
    }
    case toml::node_type::boolean: return json(node.as_boolean()->get());
    case toml::node_type::date: return json(streamed(node.as_date()->get()));
    case toml::node_type::time: return json(streamed(node.as_time()->get()));
    case toml::node_type::date_time: return json(streamed(node.as_date_time()->get()));
    case toml::node_type::array: {
      json out = json::array();
      for (const toml::node& item : *node.as_array()) out.push_back(toml_to_json(item, depth + 1));
      return out;
    }
    case toml::node_type::table: {
      json out = json::object();
      for (auto&& [key, value] : *node.as_table()) out[std::string(key.str())] = toml_to_json(value, depth + 1);
      return out;
    }
    case toml::node_type::none: break;
  }
  return json(nullptr);
}

std::shared_ptr<const json> read_game_config(const ScriptState& s) {
  std::optional<toml::table> project = project_table(s);
  const toml::table* game = project ? (*project)["game"].as_table() : nullptr;
  return std::make_shared<const json>(game ? toml_to_json(*game) : json::object());
}

ArgResult<int> env(lua_State* L) {
  CallArgs args(L, "quarlo.app.env");
  auto name = arg_string(args, 1, "name");
  if (!name) return err(name.error());
  // The system reads a name only up to a NUL byte, so a name holding one would pass the filter below
  // as one name and be looked up as another.
  if (name->find('\0') != std::string::npos) return err(arg_error(args, 1, "name", "must not hold a NUL byte"));
  const ScriptState& s = script_state(L);
  if (s.test || name->empty() || name->find('=') != std::string::npos || *name == net_key_env_name(s)) {
    lua_pushnil(L);
    return 1;
  }
  const char* value = std::getenv(name->c_str());
  if (!value || !utf8::valid(std::string_view(value))) lua_pushnil(L);
  else lua_pushstring(L, value);
  return 1;
}

ArgResult<int> config(lua_State* L) {
  CallArgs args(L, "quarlo.app.config");
  ScriptState& s = script_state(L);
  std::shared_ptr<const json> value = s.test && s.test->config ? s.test->config : nullptr;
  if (!value) {
    if (!s.game_config) s.game_config = read_game_config(s);
    value = s.game_config;
  }
  auto pushed = json_to_lua(L, *value);
  if (!pushed) return err(call_error(args, "the [game] table " + pushed.error()));
  return 1;
}

ArgResult<int> quit(lua_State* L) {
  ScriptState& s = script_state(L);
  if (s.test) {
    s.test->quit_requested = true;
    return 0;
  }
  if (engine_message_queued(s, "app.quit")) return 0;
  QLOG(Info, "script", "[{}] quarlo.app.quit", s.entry_name);
  queue_engine_message(s, "app.quit", {});
  return 0;
}

constexpr ApiFunction kFunctions[] = {
    {"env", lua_entry<env>},
    {"config", lua_entry<config>},
    {"quit", lua_entry<quit>},
};

}  // namespace

std::string net_key_env_name(const ScriptState& s) {
  if (const char* over = std::getenv(kKeyEnvOverride); over && *over) return over;
  std::optional<toml::table> project = project_table(s);
  if (project) {
    if (std::optional<std::string> named = (*project)["net"]["key_env"].value<std::string>()) return *named;
  }
  return kDefaultKeyEnv;
}

void register_app_api(lua_State* L, int quarlo_index, const char* field, const StateHandle&) {
  install_namespace(L, quarlo_index, field, kFunctions);
}

}  // namespace quarlo::script
