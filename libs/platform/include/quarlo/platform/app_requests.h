// app_requests.h: the requests the platform reads from the bus queue before each dispatch.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quarlo/payloads/platform_events.h"
#include "quarlo/payloads/ui_messages.h"

namespace quarlo {
class Bus;
}

namespace quarlo::platform {

// The request records are the catalogue's (quarlo/payloads).
using quarlo::RumbleRequest;
using quarlo::TextInputRequest;

// What one walk of the queue found, in publish order; the last of each switch kind wins.
struct AppRequests {
  bool quit = false;
  std::optional<TextInputRequest> text_input;
  std::optional<bool> capture_mouse;
  std::optional<bool> fullscreen;
  std::vector<RumbleRequest> rumbles;  // queue order
};

// Reads the pending queue in place; the messages are still delivered by the next dispatch.
AppRequests read_app_requests(const Bus& bus);

}  // namespace quarlo::platform
