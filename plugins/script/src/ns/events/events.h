// events.h: the quarlo.events namespace: script events carrying the JSON text of a table over the bus.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "errors.h"
#include "script_state.h"

struct lua_State;

namespace quarlo::script {

class ScriptRuntime;

void register_events_api(lua_State* L, int quarlo_index, const char* field, const StateHandle& state);

// The first engine family the name begins with ("platform.", "assets.", "audio.", "renderer.", "app.",
// "ui.", "net."); those carry binary payloads, so scripts may subscribe to them but not publish.
std::optional<std::string_view> reserved_engine_prefix(std::string_view name);

// Calls every function subscribed to `name`, in subscription order, each with its own table rebuilt
// from the payload; gives the errors the handlers raised, in call order.
[[nodiscard]] std::vector<ScriptError> deliver_script_event(ScriptRuntime& rt, const StateHandle& state,
                                                            std::string_view name, std::span<const uint8_t> payload);

}  // namespace quarlo::script
