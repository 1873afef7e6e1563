// app_desc.h: the app description the player hands the host, which the platform also reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quarlo/core/plugin.h"

namespace quarlo {

// Whether the host loop runs a frame every iteration or only when something asks for one.
enum class LoopMode : uint8_t { Unset = 0, PerFrame = 1, DamageDriven = 2 };

// The app's kind; it picks the default loop mode. The player always writes Game.
enum class AppKind : uint8_t { Unset = 0, Tool = 1, Game = 2 };

// The view and window size everything falls back to: [window]'s defaults, an unset WindowDesc, a view
// transform given no view size.
inline constexpr uint32_t kDefaultViewWidth = 1280;
inline constexpr uint32_t kDefaultViewHeight = 720;

struct WindowDesc {
  uint32_t width = 0;      // pixels; 0: unset (kDefaultViewWidth)
  uint32_t height = 0;     // pixels; 0: unset (kDefaultViewHeight)
  bool resizable = false;  // true when the whole size was unset
};

struct AppDesc {
  std::string title;                         // window title and start-up log name; empty: "quarlo"
  std::string description;                   // carried; the host does not read it
  std::string version;                       // logged at start-up when not empty
  std::vector<std::string> plugin_names;     // carried; the host does not read it
  std::vector<PluginEntryFn> static_plugins; // load order, which is also the update order
  WindowDesc window;
  AppKind kind = AppKind::Unset;
  LoopMode loop_mode = LoopMode::Unset;
  // Set by the host from the run arguments before it makes the platform.
  bool headless = false;    // -headless
  bool fullscreen = false;  // -fullscreen

  // This description with its unset fields filled.
  AppDesc apply_defaults() const;
};

}  // namespace quarlo
