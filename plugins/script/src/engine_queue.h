// engine_queue.h: appending the namespaces' requests to the loaded game's engine message queue, which
// the runtime publishes after the frame.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace quarlo::script {

struct ScriptState;

void queue_engine_message(ScriptState& state, std::string_view kind, std::span<const uint8_t> payload);
// Removes every queued message of `kind` first: of several requests before one publication only the
// last leaves, at the position of the last call.
void queue_engine_message_replacing(ScriptState& state, std::string_view kind, std::span<const uint8_t> payload);
// The SwitchRequest of app.capture_mouse, app.fullscreen or app.vsync.
void queue_switch_request(ScriptState& state, std::string_view kind, bool on);
bool engine_message_queued(const ScriptState& state, std::string_view kind);

}  // namespace quarlo::script
