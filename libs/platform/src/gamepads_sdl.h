// gamepads_sdl.h: the windowed back end's gamepads over the window library's game controllers: stable
// ids for the run, fixed button and axis numbering, and rumble with its expiry.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "quarlo/core/clock.h"

namespace quarlo {
class Bus;
struct RumbleRequest;
}

namespace quarlo::platform {

// Main thread only. Reads only the controller events from the window library's queue (the window
// pump leaves them there), so it can be polled on its own.
class Gamepads {
 public:
  // Starts the controller subsystem; on failure logs "[platform] gamepads unavailable: {}" and gives
  // none. `clock` times rumble expiry and must outlive the result.
  static std::unique_ptr<Gamepads> create(Clock& clock);
  ~Gamepads();
  Gamepads(const Gamepads&) = delete;
  Gamepads& operator=(const Gamepads&) = delete;

  // Once per platform frame: expires rumbles, announces the pads present at the first call, then
  // publishes every queued controller event as a platform.gamepad_* message.
  void poll(Bus& bus);
  // Plays, replaces or stops the rumble of one pad.
  void rumble(const RumbleRequest& request);

 private:
  struct Pad {
    void* controller;      // SDL_GameController
    int32_t instance;      // the library's instance id, new on every connection
    uint32_t id;           // ours: stable for the run, also across reconnects
  };
  struct ActiveRumble {
    uint32_t id;
    Instant end;
  };

  explicit Gamepads(Clock& clock) : clock_(clock) {}
  Pad* open_device(int device_index);  // null when not a controller, already open, or failing
  Pad* find_instance(int32_t instance);
  Pad* find_id(uint32_t id);
  void stop_rumble(uint32_t id);
  void announce(Bus& bus, const Pad& pad);

  Clock& clock_;
  std::vector<Pad> pads_;               // open controllers
  std::vector<std::string> keys_;       // id - 1 -> device key (GUID plus serial or path, plus a count)
  std::vector<ActiveRumble> rumbles_;   // at most one per id
  bool announced_ = false;
};

}  // namespace quarlo::platform
