// engine_queue.cpp: the engine message queue's appenders.
#include "engine_queue.h"

#include <algorithm>

#include "script_state.h"
#include "quarlo/payloads/app_messages.h"

namespace quarlo::script {

void queue_engine_message(ScriptState& state, std::string_view kind, std::span<const uint8_t> payload) {
  state.engine_messages.push_back(BusEvent::make(kind, payload));
}

void queue_engine_message_replacing(ScriptState& state, std::string_view kind, std::span<const uint8_t> payload) {
  std::erase_if(state.engine_messages, [&](const BusEvent& e) { return e.is(kind); });
  queue_engine_message(state, kind, payload);
}

void queue_switch_request(ScriptState& state, std::string_view kind, bool on) {
  queue_engine_message_replacing(state, kind, encode_switch_request({on}));
}

bool engine_message_queued(const ScriptState& state, std::string_view kind) {
  return std::any_of(state.engine_messages.begin(), state.engine_messages.end(),
                     [&](const BusEvent& e) { return e.is(kind); });
}

}  // namespace quarlo::script
