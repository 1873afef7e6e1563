// events.cpp: quarlo.events.publish and subscribe, and the delivery of a script event to the game.
//
// Publishing only queues (name, JSON text); the runtime hands the queue to the bus after the frame or
// after a delivery, and subscribes every new name. Each handler gets its own table built from the one
// parsed value, so no handler sees another's changes. The ScriptState is never borrowed across a call
// into a handler.
#include "ns/events.h"

#include <lua.hpp>

#include <fmt/format.h>

#include <array>
#include <nlohmann/json.hpp>

#include "binding.h"
#include "ns/bus_limit.h"
#include "ns/json.h"
#include "quarlo/core/events.h"
#include "quarlo/log/log.h"
#include "runtime.h"

namespace quarlo::script {
namespace {

// Families whose payloads are binary records, not JSON text; tested in this order.
constexpr std::array<std::string_view, 7> kReservedPrefixes = {"platform.", "assets.", "audio.", "renderer.",
                                                              "app.",      "ui.",     "net."};

ArgResult<std::string> event_name_arg(const CallArgs& args) {
  auto name = arg_string(args, 1, "name");
  if (!name) return err(name.error());
  if (name->empty()) return err(arg_error(args, 1, "name", "must not be empty"));
  if (auto e = bus_payload_error(args, 1, "name", name->size())) return err(std::move(*e));
  return name;
}

ArgResult<int> publish(lua_State* L) {
  CallArgs args(L, "quarlo.events.publish");
  auto name = event_name_arg(args);
  if (!name) return err(name.error());
  if (std::optional<std::string_view> prefix = reserved_engine_prefix(*name)) {
    return err(arg_error(args, 1, "name",
                         fmt::format("\"{}\" uses the reserved engine prefix \"{}\"; publish script events under \"script.\"",
                                     *name, *prefix)));
  }
  auto payload = arg_opt_table(args, 2, "payload");
  if (!payload) return err(payload.error());
  nlohmann::json value = nlohmann::json::object();
  if (*payload) {
    auto converted = table_to_json(L, **payload);
    if (!converted) return err(arg_error(args, 2, "payload", to_string(converted.error())));
    value = std::move(*converted);
  }
  std::string text = json_to_text(value);
  if (auto e = bus_payload_error(args, 2, "payload", text.size())) return err(std::move(*e));
  script_state(L).script_events.push_back(BusEvent::make(*name, std::string_view(text)));
  return 0;
}

ArgResult<int> subscribe(lua_State* L) {
  CallArgs args(L, "quarlo.events.subscribe");
  int fn = arg_value(args, 2);
  auto name = event_name_arg(args);
  if (!name) return err(name.error());
  if (args.type(2) != LUA_TFUNCTION) {
    return err(arg_error(args, 2, "fn", fmt::format("expected function, got {}", fn ? lua_type_name(L, fn) : "nil")));
  }
  lua_pushvalue(L, fn);
  int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  script_state(L).event_subscriptions.push_back(EventSubscription{std::move(*name), ref});
  return 0;
}

constexpr ApiFunction kFunctions[] = {
    {"publish", lua_entry<publish>},
    {"subscribe", lua_entry<subscribe>},
};

struct HandlerCall {
  int fn_ref;
  const nlohmann::json* value;
};

int handler_trampoline(lua_State* L) {  // (call record)
  auto* call = static_cast<HandlerCall*>(lua_touserdata(L, 1));
  lua_rawgeti(L, LUA_REGISTRYINDEX, call->fn_ref);
  auto pushed = json_to_lua(L, *call->value);
  if (!pushed) return luaL_error(L, "%s", pushed.error().c_str());  // depth was checked before any call
  lua_call(L, 1, 0);
  return 0;
}

}  // namespace

void register_events_api(lua_State* L, int quarlo_index, const char* field, const StateHandle&) {
  install_namespace(L, quarlo_index, field, kFunctions);
}

std::optional<std::string_view> reserved_engine_prefix(std::string_view name) {
  for (std::string_view prefix : kReservedPrefixes) {
    if (name.starts_with(prefix)) return prefix;
  }
  return std::nullopt;
}

std::vector<ScriptError> deliver_script_event(ScriptRuntime& rt, const StateHandle& state, std::string_view name,
                                              std::span<const uint8_t> payload) {
  std::vector<int> handlers;
  for (const EventSubscription& sub : state->event_subscriptions) {
    if (sub.name == name) handlers.push_back(sub.fn_ref);
  }
  std::string label = state->entry_name;
  if (handlers.empty()) return {};

  nlohmann::json value = nlohmann::json::object();
  if (!reserved_engine_prefix(name)) {
    if (std::optional<nlohmann::json> parsed = parse_json_table(payload)) value = std::move(*parsed);
  }
  if (!json_within_depth(value)) {
    QLOG(Warn, "script", "[{}] quarlo.events: \"{}\" payload nests deeper than {} levels; not delivered", label, name,
         kMaxJsonDepth);
    return {};
  }
  std::vector<ScriptError> errors;
  lua_State* L = rt.lua();
  for (int ref : handlers) {
    HandlerCall call{ref, &value};
    lua_pushcfunction(L, handler_trampoline);
    lua_pushlightuserdata(L, &call);
    int status = lua_pcall(L, 1, 0, 0);
    if (status != LUA_OK) {
      errors.push_back(with_default_file(script_error_from_lua(L, status, -1), label));
      lua_pop(L, 1);
    }
  }
  return errors;
}

}  // namespace quarlo::script
