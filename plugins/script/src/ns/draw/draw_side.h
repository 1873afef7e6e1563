// draw_side.h: the drawing namespaces' part of the ScriptState: the game's own frame record, what
// this frame has set of it, the draw camera, and the test-mode draw records.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "ns/draw/draw_record.h"
#include "ns/draw/text_runs.h"
#include "quarlo/render/render_frame.h"

namespace quarlo::script {

struct FontState;

struct DrawSide {
  render::RenderFrame frame;               // the game's own frame record, copied out by finish_frame
  bool camera_set = false;                 // the frame camera was set by this frame's first quarlo.draw.camera
  bool clear_set = false;                  // quarlo.draw.clear was called this frame
  std::optional<render::Rgba> last_clear;  // the background: last quarlo.draw.clear colour, kept for the run
  std::optional<DrawCamera> draw_camera;   // last quarlo.draw.camera; none: screen space (every frame start)
  // Present only in test mode (the test harness's start sets it empty); emptied every frame.
  std::optional<std::vector<DrawRecord>> drawn;
  std::optional<DrawCamera> drawn_camera;  // last quarlo.draw.camera of this frame, for the test API
  std::shared_ptr<FontState> fonts;        // the plugin's font state, given at load; none: text draws nothing
  TextRuns text_runs;                      // this frame's screen-text runs, emptied with the draws
};

}  // namespace quarlo::script
