// draw_side.h: the drawing namespaces' part of the ScriptState: the game's own frame record and what
// this frame has set of it.
#pragma once

#include <optional>

#include "quarlo/render/render_frame.h"

namespace quarlo::script {

struct DrawSide {
  render::RenderFrame frame;               // the game's own frame record, copied out by finish_frame
  bool camera_set = false;                 // quarlo.draw.camera was called this frame
  bool clear_set = false;                  // quarlo.draw.clear was called this frame
  std::optional<render::Rgba> last_clear;  // last quarlo.draw.clear colour, kept across frames
};

}  // namespace quarlo::script
