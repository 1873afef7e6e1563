#include "quarlo/platform/app_requests.h"

#include "quarlo/core/events.h"
#include "quarlo/payloads/app_messages.h"

namespace quarlo::platform {

AppRequests read_app_requests(const Bus& bus) {
  AppRequests out;
  for (const BusEvent& e : bus.pending()) {
    std::string_view kind = e.name();
    if (kind == kAppQuit) {
      out.quit = true;
    } else if (kind == RumbleRequest::kKind) {
      if (auto q = decode_rumble_request(e.payload())) out.rumbles.push_back(*q);
    } else if (kind == kAppCaptureMouse) {
      if (auto s = decode_switch_request(e.payload())) out.capture_mouse = s->on;
    } else if (kind == kAppFullscreen) {
      if (auto s = decode_switch_request(e.payload())) out.fullscreen = s->on;
    } else if (kind == TextInputRequest::kKind) {
      if (auto t = decode_text_input_request(e.payload())) out.text_input = *t;
    }
  }
  return out;
}

}  // namespace quarlo::platform
