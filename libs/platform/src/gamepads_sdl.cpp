// gamepads_sdl.cpp: game controllers through SDL. SDL's instance ids change on every connection, so a
// pad's id is the index of its device key (GUID plus serial or device path; a second identical pad
// without either gets a counted key), reused when that device comes back. Face buttons are positional
// (button labels off). Triggers are axes in SDL and are published as the analog buttons 6 and 7,
// pressed beyond half of their travel. SDL already reports stick y positive downwards.
#include "gamepads_sdl.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "quarlo/core/events.h"
#include "quarlo/log/log.h"
#include "quarlo/payloads/input_records.h"
#include "quarlo/payloads/platform_events.h"
#include "quarlo/platform/app_requests.h"

namespace quarlo::platform {
namespace {

constexpr const char* kTarget = "quarlo_platform::gamepad";
constexpr float kTriggerPressed = 0.5f;  // trigger travel beyond which the trigger counts as held

SDL_GameController* ctrl(void* p) { return static_cast<SDL_GameController*>(p); }

// SDL button to our index; -1 for the guide, misc, paddle and touchpad buttons.
int map_gamepad_button(uint8_t b) {
  switch (b) {
    case SDL_CONTROLLER_BUTTON_A: return 0;
    case SDL_CONTROLLER_BUTTON_B: return 1;
    case SDL_CONTROLLER_BUTTON_X: return 2;
    case SDL_CONTROLLER_BUTTON_Y: return 3;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return 4;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return 5;
    case SDL_CONTROLLER_BUTTON_LEFTSTICK: return 8;
    case SDL_CONTROLLER_BUTTON_RIGHTSTICK: return 9;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return 10;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return 11;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return 12;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return 13;
    case SDL_CONTROLLER_BUTTON_START: return 14;
    case SDL_CONTROLLER_BUTTON_BACK: return 15;
    default: return -1;
  }
}

float axis_value(int16_t raw) { return std::max(static_cast<float>(raw) / 32767.0f, -1.0f); }

std::string device_key(SDL_GameController* c) {
  char guid[33];
  SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(SDL_GameControllerGetJoystick(c)), guid, sizeof guid);
  std::string key = guid;
  key += '|';
  if (const char* serial = SDL_GameControllerGetSerial(c); serial && *serial) key += serial;
  else if (const char* path = SDL_GameControllerPath(c); path && *path) key += path;
  return key;
}

void publish_button(Bus& bus, uint32_t id, int index, bool pressed, float value) {
  bus.publish(GamepadButtonEvent::kKind,
              encode_gamepad_button_event({id, static_cast<uint8_t>(index), static_cast<uint8_t>(pressed), value}));
}

}  // namespace

std::unique_ptr<Gamepads> Gamepads::create(Clock& clock) {
  SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
    QLOG(Info, kTarget, "[platform] gamepads unavailable: {}", SDL_GetError());
    return nullptr;
  }
  return std::unique_ptr<Gamepads>(new Gamepads(clock));
}

Gamepads::~Gamepads() {
  for (const ActiveRumble& r : rumbles_)
    if (Pad* p = find_id(r.id)) SDL_GameControllerRumble(ctrl(p->controller), 0, 0, 0);
  for (const Pad& p : pads_) SDL_GameControllerClose(ctrl(p.controller));
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

Gamepads::Pad* Gamepads::find_instance(int32_t instance) {
  for (Pad& p : pads_)
    if (p.instance == instance) return &p;
  return nullptr;
}

Gamepads::Pad* Gamepads::find_id(uint32_t id) {
  for (Pad& p : pads_)
    if (p.id == id) return &p;
  return nullptr;
}

Gamepads::Pad* Gamepads::open_device(int device_index) {
  if (!SDL_IsGameController(device_index)) return nullptr;
  if (find_instance(SDL_JoystickGetDeviceInstanceID(device_index))) return nullptr;
  SDL_GameController* c = SDL_GameControllerOpen(device_index);
  if (!c) return nullptr;
  std::string base = device_key(c);
  // The first key of this device that no open pad holds; a new one (counted) when all are in use.
  uint32_t id = 0;
  int same = 0;
  for (size_t i = 0; i < keys_.size() && id == 0; ++i) {
    if (keys_[i].compare(0, keys_[i].find('#'), base) != 0) continue;
    ++same;
    if (!find_id(static_cast<uint32_t>(i + 1))) id = static_cast<uint32_t>(i + 1);
  }
  if (id == 0) {
    keys_.push_back(base + '#' + std::to_string(same));
    id = static_cast<uint32_t>(keys_.size());
  }
  pads_.push_back({c, SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c)), id});
  return &pads_.back();
}

void Gamepads::announce(Bus& bus, const Pad& pad) {
  const char* name = SDL_GameControllerName(ctrl(pad.controller));
  GamepadEvent e = GamepadEvent::make(pad.id, name ? name : "");
  QLOG(Info, kTarget, "[platform] gamepad {} connected: {}", pad.id, e.name());
  bus.publish(GamepadEvent::kKind, encode_gamepad_event(e));
}

void Gamepads::stop_rumble(uint32_t id) {
  auto it = std::find_if(rumbles_.begin(), rumbles_.end(), [&](const ActiveRumble& r) { return r.id == id; });
  if (it == rumbles_.end()) return;
  if (Pad* p = find_id(id)) SDL_GameControllerRumble(ctrl(p->controller), 0, 0, 0);
  rumbles_.erase(it);
}

void Gamepads::poll(Bus& bus) {
  Instant now = clock_.now();
  std::vector<uint32_t> expired;
  for (const ActiveRumble& r : rumbles_)
    if (r.end <= now) expired.push_back(r.id);
  for (uint32_t id : expired) stop_rumble(id);

  if (!announced_) {
    announced_ = true;
    for (int i = 0, n = SDL_NumJoysticks(); i < n; ++i)
      if (Pad* p = open_device(i)) announce(bus, *p);
  }

  SDL_Event ev;
  while (SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_CONTROLLERAXISMOTION, SDL_FINGERDOWN - 1) > 0) {
    switch (ev.type) {
      case SDL_CONTROLLERDEVICEADDED:
        if (Pad* p = open_device(ev.cdevice.which)) announce(bus, *p);
        break;
      case SDL_CONTROLLERDEVICEREMOVED: {
        Pad* p = find_instance(ev.cdevice.which);
        if (!p) break;
        uint32_t id = p->id;
        QLOG(Info, kTarget, "[platform] gamepad {} disconnected", id);
        stop_rumble(id);
        bus.publish(kPlatformGamepadDisconnected, encode_gamepad_disconnected(id));
        SDL_GameControllerClose(ctrl(p->controller));
        pads_.erase(pads_.begin() + (p - pads_.data()));
        break;
      }
      case SDL_CONTROLLERBUTTONDOWN:
      case SDL_CONTROLLERBUTTONUP: {
        Pad* p = find_instance(ev.cbutton.which);
        int index = map_gamepad_button(ev.cbutton.button);
        if (!p || index < 0) break;
        bool down = ev.type == SDL_CONTROLLERBUTTONDOWN;
        publish_button(bus, p->id, index, down, down ? 1.0f : 0.0f);
        break;
      }
      case SDL_CONTROLLERAXISMOTION: {
        Pad* p = find_instance(ev.caxis.which);
        if (!p) break;
        switch (ev.caxis.axis) {
          case SDL_CONTROLLER_AXIS_LEFTX:
          case SDL_CONTROLLER_AXIS_LEFTY:
          case SDL_CONTROLLER_AXIS_RIGHTX:
          case SDL_CONTROLLER_AXIS_RIGHTY:
            bus.publish(GamepadAxisEvent::kKind,
                        encode_gamepad_axis_event({p->id, ev.caxis.axis, axis_value(ev.caxis.value)}));
            break;
          case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
          case SDL_CONTROLLER_AXIS_TRIGGERRIGHT: {
            float v = std::clamp(axis_value(ev.caxis.value), 0.0f, 1.0f);
            publish_button(bus, p->id, ev.caxis.axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT ? 6 : 7, v > kTriggerPressed, v);
            break;
          }
          default: break;
        }
        break;
      }
      default: break;  // remapping, touchpad and sensor events
    }
  }
}

void Gamepads::rumble(const RumbleRequest& q) {
  stop_rumble(q.gamepad_id);
  Pad* p = find_id(q.gamepad_id);
  if (!p) return;
  if (!SDL_GameControllerHasRumble(ctrl(p->controller))) {
    QLOG(Debug, kTarget, "[platform] gamepad {} has no force feedback", q.gamepad_id);
    return;
  }
  float s = std::clamp(q.strength, 0.0f, 1.0f);
  float t = std::clamp(q.seconds, 0.0f, 10.0f);
  if (!(s > 0.0f && t > 0.0f)) return;
  auto ms = static_cast<uint32_t>(t * 1000.0f);
  auto m = static_cast<uint16_t>(std::clamp(s * 65535.0f, 0.0f, 65535.0f));
  if (SDL_GameControllerRumble(ctrl(p->controller), m, m, ms) != 0) {
    QLOG(Warn, kTarget, "[platform] gamepad {} rumble failed: {}", q.gamepad_id, SDL_GetError());
    return;
  }
  rumbles_.push_back({q.gamepad_id, after_seconds(clock_.now(), t)});
}

}  // namespace quarlo::platform
