// window_side.h: quarlo.window's part of the ScriptState: the view and its scale policies, the surface
// the current frame was given, focus, the frame cap, the display settings and the title.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "quarlo/math/vector_math.h"
#include "quarlo/render/options.h"

namespace quarlo::script {

struct WindowSide {
  math::Vec2 surface_pixels{0, 0};           // surface size given to the current frame, device pixels
  math::Vec2 view_size{0, 0};                // configured view size, logical units
  std::array<float, 4> safe_insets{};        // left, top, right, bottom, device pixels; set every frame
  float scale_factor = 0;                    // window scale factor; 0 without a surface
  float ui_user_scale = 0;                   // user UI factor in effect
  float ui_user_scale_configured = 0;        // configured user UI factor
  render::UiScale ui_scale = render::UiScale::Auto;
  render::WorldScale world_scale = render::WorldScale::Fit;
  uint32_t max_fps = 0;                      // configured frame cap; 0 none
  bool pause_when_unfocused = false;
  bool unfocused = false;                    // a platform.window message reported focus loss

  uint8_t reported_quality = render::no_quality_tier;  // last renderer.quality tier
  uint8_t project_quality = render::no_quality_tier;   // [window] quality of quarlo.toml, from the config

  std::string title;                         // last quarlo.window.title
  bool fullscreen = false;                   // display settings as quarlo.window reports them; set by
  bool vsync = true;                         //   the window namespace's registration, then its setters
};

}  // namespace quarlo::script
