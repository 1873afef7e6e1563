// frame_draw.cpp: the frame drawing. The order of draw_frame is the frame's: batcher on first need,
// acquisition (a failure skips the frame and keeps a pending screenshot pending), the sprite buffers
// grown to the frame, ordering and batching with the sprite vertices written into the vertex buffer
// in place, one encoder, the other buffer writes (queue writes made before the submit are seen by
// every command of it), the frame pass into the surface texture, the same pass into a capture target when a
// screenshot is due and into the recording's ring target when a recorded frame is due (its copy in
// the same encoder), one submit, the ring's mapping and non-blocking collection, then the screenshot's
// blocking read-back. No colour is converted on this path:
// tints are normalised bytes, the clear colour is used as given, textures are sampled plain.
#include "frame_draw.h"

#include <algorithm>
#include <cmath>

#include "quarlo/render/surface_state.h"
#include "renderer_state.h"
#include "world3d_renderer.h"

namespace quarlo::renderer {
namespace {

// A sprite batch is drawn in pieces of this many quads. A software rasteriser (Mesa's llvmpipe) takes
// an indexed draw in pieces of 1,023 indices and fills two triangles as one rectangle (set up and
// binned once, filled by its rectangle path) only within a piece of whole quads: 170 quads are 1,020
// indices. The GL layer sends the pieces as one multi-draw, so other drivers see one call as before.
constexpr uint32_t kQuadsPerDraw = 170;

// The four vertices of one sprite, written in place.
inline void write_sprite(SpriteVertex* out, const render::SpriteCmd& c, const CornerMap& map) {
  std::array<math::Vec2, 4> p = sprite_corners(c, map);
  float ua = c.uv_origin.x, va = c.uv_origin.y;
  float ub = ua + c.uv_size.x, vb = va + c.uv_size.y;
  out[0] = {p[0].x, p[0].y, ua, va, c.tint};
  out[1] = {p[1].x, p[1].y, ub, va, c.tint};
  out[2] = {p[2].x, p[2].y, ub, vb, c.tint};
  out[3] = {p[3].x, p[3].y, ua, vb, c.tint};
}

bool same_state(const render::SpriteCmd& a, const render::SpriteCmd& b) {
  return a.texture == b.texture && a.clip == b.clip && a.additive == b.additive;
}

}  // namespace

CornerMap CornerMap::of(const render::Camera2D& camera, const render::FrameView& view, math::Vec2 target) {
  CornerMap m;
  m.camera_x = camera.x;
  m.camera_y = camera.y;
  m.zoom = camera.zoom_or_one();
  m.camera_sin = std::sin(camera.rotation);
  m.camera_cos = std::cos(camera.rotation);
  m.half_x = target.x / 2;
  m.half_y = target.y / 2;
  m.view = view;
  return m;
}

std::array<math::Vec2, 4> sprite_corners(const render::SpriteCmd& c, const CornerMap& m) {
  // The same arithmetic as turning each corner and calling Camera2D::world_to_screen and the view on
  // it, laid out as four lanes (one a corner) so that the compiler can keep them in vector registers.
  const render::RectF& d = c.dest;
  float px = d.x + c.pivot.x * d.w, py = d.y + c.pivot.y * d.h;
  float right = d.x + d.w, bottom = d.y + d.h;
  float x[4] = {d.x, right, right, d.x}, y[4] = {d.y, d.y, bottom, bottom};
  // cos 0 and sin 0 are exactly 1 and 0, so the unturned sprite skips only the calls, not the turn.
  float cs = c.rotation == 0 ? 1.0f : std::cos(c.rotation), sn = c.rotation == 0 ? 0.0f : std::sin(c.rotation);
  for (int k = 0; k < 4; ++k) {
    float dx = x[k] - px, dy = y[k] - py;
    x[k] = px + dx * cs - dy * sn;
    y[k] = py + dx * sn + dy * cs;
  }
  if (c.transformed == 0) {
    for (int k = 0; k < 4; ++k) {
      float dx = x[k] - m.camera_x, dy = y[k] - m.camera_y;
      x[k] = m.half_x + (dx * m.camera_cos - dy * m.camera_sin) * m.zoom;
      y[k] = m.half_y + (dx * m.camera_sin + dy * m.camera_cos) * m.zoom;
    }
  }
  if (m.view.enabled) {
    for (int k = 0; k < 4; ++k) {
      x[k] = x[k] * m.view.scale + m.view.offset_x;
      y[k] = y[k] * m.view.scale + m.view.offset_y;
    }
  }
  return {math::Vec2{x[0], y[0]}, math::Vec2{x[1], y[1]}, math::Vec2{x[2], y[2]}, math::Vec2{x[3], y[3]}};
}

std::array<math::Vec2, 4> sprite_corners(const render::SpriteCmd& c, const render::Camera2D& camera,
                                         const render::FrameView& view, math::Vec2 target) {
  return sprite_corners(c, CornerMap::of(camera, view, target));
}

std::optional<render::RectF> clip_scissor(const render::RenderFrame& frame, uint16_t clip) {
  if (clip == 0 || clip >= frame.clips.size()) return std::nullopt;
  const render::ClipRect& r = frame.clips[clip];
  render::RectF f{static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.width),
                  static_cast<float>(r.height)};
  if (frame.view.enabled) {
    const render::FrameView& v = frame.view;
    f = {f.x * v.scale + v.offset_x, f.y * v.scale + v.offset_y, f.w * v.scale, f.h * v.scale};
  }
  return f;
}

std::optional<ScissorRect> target_scissor(const std::optional<render::RectF>& clip, uint32_t width, uint32_t height) {
  if (!clip) return ScissorRect{0, 0, std::max(width, 1u), std::max(height, 1u)};
  auto W = static_cast<float>(width), H = static_cast<float>(height);
  // The clip's intersection with the target: a part outside on any side is cut away.
  float x0 = std::clamp(clip->x, 0.0f, W), y0 = std::clamp(clip->y, 0.0f, H);
  float x1 = std::min(clip->x + clip->w, W), y1 = std::min(clip->y + clip->h, H);
  float w = x1 - x0, h = y1 - y0;
  if (!(w >= 1 && h >= 1)) return std::nullopt;
  return ScissorRect{static_cast<uint32_t>(x0), static_cast<uint32_t>(y0), static_cast<uint32_t>(w),
                     static_cast<uint32_t>(h)};
}

FrameGeometry build_frame_geometry(const render::RenderFrame& frame, math::Vec2 target,
                                   std::vector<SpriteVertex> reuse) {
  // The list keeps its last size between frames, so resizing it touches only the vertices past it.
  std::vector<SpriteVertex> vertices = std::move(reuse);
  vertices.resize(frame.sprites.size() * 4);
  FrameGeometry g = build_frame_geometry(frame, target, vertices.data());
  g.vertices = std::move(vertices);
  return g;
}

FrameGeometry build_frame_geometry(const render::RenderFrame& frame, math::Vec2 target, SpriteVertex* out) {
  // One pass in drawing order: the spans of order_spans are walked once, each item joins the open
  // batch when its state equals it (as batch_draws merges neighbours) and a sprite's vertices go
  // straight to their place in `out`.
  FrameGeometry g;
  std::vector<render::DrawSpan> spans = render::order_spans(frame);
  g.ui_quads.reserve(frame.ui_quads.size());
  g.ui_shadows.reserve(frame.ui_shadows.size());
  const CornerMap map = CornerMap::of(frame.camera, frame.view, target);
  uint32_t quads = 0;
  // The open batch's state; a batch is appended when it closes (or at the end).
  bool open = false;
  render::BatchState state;
  uint32_t first = 0, count = 0;
  bool tinted = false;  // of the open batch's sprites
  auto close = [&] {
    if (!open) return;
    g.batches.push_back(
        {clip_scissor(frame, state.clip), first, count, state.texture, state.additive, tinted, state.kind});
  };
  auto join = [&](const render::BatchState& s, uint32_t position) {
    if (open && s == state) {
      ++count;
      return;
    }
    close();
    open = true;
    state = s;
    first = position;
    count = 1;
    tinted = false;
  };
  for (const render::DrawSpan& span : spans) {
    switch (span.kind) {
      case render::DrawKind::UiShadow:
        for (uint32_t i = span.first; i < span.end; ++i) {
          const render::UiShadowCmd& c = frame.ui_shadows[i];
          join({{}, c.clip, render::DrawKind::UiShadow, 0}, static_cast<uint32_t>(g.ui_shadows.size()));
          g.ui_shadows.push_back(UiShadowInstance::from_cmd(c, frame.view));
        }
        break;
      case render::DrawKind::UiQuad:
        for (uint32_t i = span.first; i < span.end; ++i) {
          const render::UiQuadCmd& c = frame.ui_quads[i];
          join({{}, c.clip, render::DrawKind::UiQuad, 0}, static_cast<uint32_t>(g.ui_quads.size()));
          g.ui_quads.push_back(UiQuadInstance::from_cmd(c, frame.view));
        }
        break;
      case render::DrawKind::Sprite: {
        const render::SpriteCmd* cmds = frame.sprites.data();
        uint32_t i = span.first;
        while (i < span.end) {
          // The stretch of one state, then its vertices in one loop.
          const render::SpriteCmd& head = cmds[i];
          uint32_t end = i + 1;
          while (end < span.end && same_state(cmds[end], head)) ++end;
          join({head.texture, head.clip, render::DrawKind::Sprite, head.additive}, quads);
          count += end - i - 1;
          bool any_tint = false;
          for (; i < end; ++i, ++quads) {
            write_sprite(out + size_t{quads} * 4, cmds[i], map);
            any_tint |= cmds[i].tint != render::opaque_white8;
          }
          tinted |= any_tint;
        }
        break;
      }
    }
  }
  close();
  return g;
}

void frame_pass(const FramePassParams& p, gpu::CommandEncoder& encoder, const gpu::TextureView& target) {
  if (p.world) tonemap_pass(*p.world, encoder, target, p.clear_color);
  gpu::RenderPassDesc d;
  d.label = "quarlo.frame.pass";
  const render::Rgba& c = p.clear_color;
  gpu::LoadOp load = p.world ? gpu::LoadOp::Load : gpu::LoadOp::Clear;
  d.color_attachments.push_back({target, {}, load, gpu::StoreOp::Store, {c[0], c[1], c[2], c[3]}});
  gpu::RenderPassEncoder pass = encoder.begin_render_pass(std::move(d));
  const Batcher& b = *p.batcher;
  for (const DrawBatch& batch : *p.batches) {
    std::optional<ScissorRect> s = target_scissor(batch.scissor, p.width, p.height);
    if (!s) continue;
    pass.set_scissor_rect(s->x, s->y, s->width, s->height);
    switch (batch.kind) {
      case render::DrawKind::UiShadow: b.ui_shadows.draw(pass, batch.first, batch.count); break;
      case render::DrawKind::UiQuad: b.ui_quads.draw(pass, batch.first, batch.count); break;
      case render::DrawKind::Sprite: {
        const TextureRecord* r = p.textures->get(batch.texture);
        bool own = r && r->gpu && r->gpu->bind_group;
        pass.set_bind_group(0, own ? r->gpu->bind_group : b.white);
        pass.set_pipeline(b.sprite_pipeline(batch.additive != 0, batch.tinted));
        pass.set_vertex_buffer(0, b.vertices);
        pass.set_index_buffer(b.indices, gpu::IndexFormat::Uint32);
        for (uint32_t k = 0; k < batch.count; k += kQuadsPerDraw)
          pass.draw_indexed(std::min(kQuadsPerDraw, batch.count - k) * 6, 1, (batch.first + k) * 6, 0, 0);
        break;
      }
    }
  }
  pass.end();
}

std::optional<Result<ImageSize>> draw_frame(RendererState& state, render::SurfaceSlot& slot,
                                            const render::RenderFrame& frame, const GpuContext& gpu,
                                            const std::optional<std::string>& screenshot_path) {
  uint32_t width = slot.width, height = slot.height;
  math::Vec2 size{static_cast<float>(width), static_cast<float>(height)};
  if (!slot.state) return std::nullopt;
  if (!state.gpu) state.gpu = Batcher::make(gpu);
  std::optional<gpu::TextureView> surface = render::acquire_surface_frame(*slot.state);
  if (!surface) return std::nullopt;
  gpu::Device& device = *gpu.device;
  Batcher& batcher = *state.gpu;

  // The sprite vertices are built straight into the vertex buffer, made large enough first.
  auto quads = static_cast<uint32_t>(frame.sprites.size());
  batcher.ensure_quad_capacity(device, std::max<uint32_t>(quads, 1));
  FrameGeometry g;
  if (quads == 0) {
    g = build_frame_geometry(frame, size, static_cast<SpriteVertex*>(nullptr));
  } else {
    device.write_buffer_in_place(*batcher.vertices, 0, uint64_t{quads} * 4 * sizeof(SpriteVertex),
                                 [&](std::span<uint8_t> bytes) {
                                   g = build_frame_geometry(frame, size, reinterpret_cast<SpriteVertex*>(bytes.data()));
                                 });
  }
  gpu::CommandEncoder encoder = device.create_command_encoder("quarlo.frame");
  batcher.ui_quads.upload(device, instance_bytes(g.ui_quads), static_cast<uint32_t>(g.ui_quads.size()));
  batcher.ui_shadows.upload(device, instance_bytes(g.ui_shadows), static_cast<uint32_t>(g.ui_shadows.size()));
  const World3dRenderer* world =
      run_world_pass(state, gpu, encoder, frame.world3d, width, height, frame.clear_color);
  const float screen[4] = {size.x, size.y, 0, 0};
  device.write_buffer(*batcher.screen, 0, {reinterpret_cast<const uint8_t*>(screen), sizeof screen});
  FramePassParams params{&g.batches, &state.textures, &batcher, world, frame.clear_color, width, height};
  frame_pass(params, encoder, *surface);
  std::optional<Result<PendingCapture>> capture;
  if (screenshot_path)
    capture = capture_screenshot(device, encoder, gpu.surface_format, width, height,
                                 [&](const gpu::TextureView& view) { frame_pass(params, encoder, view); });
  if (state.recording) {
    Recording& rec = *state.recording;
    std::vector<RecordedFrame> collected;
    if (std::optional<FrameStamp> stamp = rec.take_pending(frame.clear_color)) {
      Result<RecordRing*> made = rec.ensure_ring(device, gpu.surface_format, width, height, collected);
      if (made) {
        RecordRing& ring = **made;
        frame_pass(params, encoder, ring.target.view);
        for (RecordedFrame& f : ring.queue_copy(device, encoder, *stamp)) collected.push_back(std::move(f));
      } else if (!rec.failure) {
        rec.failure = made.error();  // the recording ends with this frame
      }
    }
    rec.send_all(collected);
  }
  gpu_stats_resolve(world, encoder);
  device.submit({encoder.finish()});
  gpu_stats_after_submit(world, device);
  if (state.recording && state.recording->ring) {
    Recording& rec = *state.recording;
    rec.ring->map_pending(device);
    std::vector<RecordedFrame> done = rec.ring->poll(device, false);
    rec.send_all(done);
  }
  if (!capture) return std::nullopt;
  if (!*capture) return Result<ImageSize>(err(capture->error()));
  Result<std::vector<uint8_t>> pixels = read_back_capture(**capture, device);
  if (!pixels) return Result<ImageSize>(err(pixels.error()));
  return write_png_whole(*screenshot_path, (*capture)->size, *pixels);
}

}  // namespace quarlo::renderer
