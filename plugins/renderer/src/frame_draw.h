// frame_draw.h: drawing one frame: the frame record's 2D commands ordered, batched and turned into
// sprite vertices and UI instances, then one frame pass into the surface texture (and again into a
// screenshot's capture target), in one encoder and one submit. The host presents afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "batcher.h"
#include "gpu_access.h"
#include "quarlo/math/vector_math.h"
#include "quarlo/render/draw_order.h"
#include "quarlo/render/render_frame.h"
#include "quarlo/render/surface_slot.h"
#include "screenshot.h"

namespace quarlo::renderer {

struct RendererState;
class TextureCache;
struct World3dRenderer;

// One run of consecutive 2D items drawn with one state.
struct DrawBatch {
  std::optional<render::RectF> scissor;  // the clip in device pixels; none for clip 0
  uint32_t first = 0;                    // first instance (UI kinds) or first quad (sprites) of the frame's lists
  uint32_t count = 0;
  TextureHandle texture;                 // sprites only
  uint8_t additive = 0;                  // sprites only: the additive pipeline
  bool tinted = false;                   // sprites only: some sprite's tint is not opaque white
  render::DrawKind kind = render::DrawKind::Sprite;
};

// A scissor in target pixels, at least 1 x 1.
struct ScissorRect {
  uint32_t x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const ScissorRect&, const ScissorRect&) = default;
};

struct FramePassParams {
  const std::vector<DrawBatch>* batches = nullptr;
  const TextureCache* textures = nullptr;
  const Batcher* batcher = nullptr;
  // Set when the frame ran the world pass: the tonemap draws the 3D image first and the 2D pass then
  // loads the target instead of clearing it.
  const World3dRenderer* world = nullptr;
  render::Rgba clear_color{};
  uint32_t width = 0, height = 0;  // target size, pixels
};

// The corners 0..3 (top-left, top-right, bottom-right, bottom-left before rotation) in target pixels:
// turned about the pivot (positive turns clockwise on screen), through the camera unless the command
// is already mapped, then through the frame view when it is enabled.
std::array<math::Vec2, 4> sprite_corners(const render::SpriteCmd& c, const render::Camera2D& camera,
                                         const render::FrameView& view, math::Vec2 target);
// The camera and view of one frame with the camera's turn worked out once, for sprite_corners of every
// sprite of the frame (the same results as the form above).
struct CornerMap {
  float camera_x = 0, camera_y = 0, zoom = 1, camera_sin = 0, camera_cos = 1;
  float half_x = 0, half_y = 0;  // the target's centre
  render::FrameView view;
  static CornerMap of(const render::Camera2D& camera, const render::FrameView& view, math::Vec2 target);
};
std::array<math::Vec2, 4> sprite_corners(const render::SpriteCmd& c, const CornerMap& map);

// The clip of `clip` in device pixels: none for 0 or an index past the list; the frame view applies.
std::optional<render::RectF> clip_scissor(const render::RenderFrame& frame, uint16_t clip);
// The scissor a batch is drawn under in a W x H target: the whole target for none, else the clip cut
// to the target; none when less than one pixel is left (the batch is hidden).
std::optional<ScissorRect> target_scissor(const std::optional<render::RectF>& clip, uint32_t width, uint32_t height);

// The 2D commands as batches, with the sprite vertices and the UI instances they draw. Sprite quad q
// is vertices 4q..4q+3, drawn through the batcher's fixed index list (sprite_quad_indices).
struct FrameGeometry {
  std::vector<DrawBatch> batches;
  std::vector<SpriteVertex> vertices;
  std::vector<UiQuadInstance> ui_quads;
  std::vector<UiShadowInstance> ui_shadows;
};
// `reuse` lends its storage to the vertex list, so that a caller keeping the list of the last frame
// allocates nothing for sprites in a frame no larger.
FrameGeometry build_frame_geometry(const render::RenderFrame& frame, math::Vec2 target,
                                   std::vector<SpriteVertex> reuse = {});
// The same with the sprite vertices written to `vertices` (room for 4 per sprite of the frame; the
// vertex buffer's own storage when drawing) and the result's vertex list left empty.
FrameGeometry build_frame_geometry(const render::RenderFrame& frame, math::Vec2 target, SpriteVertex* vertices);

// With a world renderer, its tonemap pass first; then one render pass "quarlo.frame.pass" into
// `target`: cleared to the clear colour (loaded after the tonemap), then every batch under its scissor.
void frame_pass(const FramePassParams& params, gpu::CommandEncoder& encoder, const gpu::TextureView& target);

// Draws and submits the frame. None when nothing was drawn (no GPU surface, the surface texture not
// acquired) or no screenshot path was given; else the screenshot's outcome.
std::optional<Result<ImageSize>> draw_frame(RendererState& state, render::SurfaceSlot& slot,
                                            const render::RenderFrame& frame, const GpuContext& gpu,
                                            const std::optional<std::string>& screenshot_path);

}  // namespace quarlo::renderer
