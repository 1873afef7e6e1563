// world3d_renderer.cpp: the world pass in its fixed order: GPU timing's frame start, the resize check
// (the targets are the size of the view's rectangle at the tier's render scale, not the window's),
// the sun's shadow preparation, the frame uniforms, the world meshes and skinned characters, the shadow
// pass, the billboards and decals, the one draw-lights upload, the tonemap's uniform, the world pass
// itself, then bloom when its strength is above 0.
#include "world3d_renderer.h"

#include <algorithm>
#include <cmath>

#include "mesh_store.h"
#include "quarlo/core/check.h"
#include "quarlo/log/log.h"
#include "quarlo/render/color_space.h"
#include "renderer_state.h"
#include "texture_cache.h"
#include "world3d_materials.h"

namespace quarlo::renderer {
namespace {

// Draws a frame's 3D view into an offscreen linear HDR image and later maps that image onto the
// frame's target. run_world_pass picks the tier, builds a renderer when none fits and hands over
// to draw_world3d, which fills the colour target and remembers the view's rectangle in the
// renderer. tonemap_pass depends on both, so it must be recorded after the world pass of the same
// frame. The statistics hooks follow: the resolve while the encoder still records, the other after
// the submit.
gpu::TextureView target(gpu::Device& device, const char* label, gpu::TextureFormat format, RenderSize size,
                        uint32_t samples, uint32_t usage) {
  gpu::TextureDesc d;
  d.label = label;
  d.width = size.width;
  d.height = size.height;
  d.format = format;
  d.sample_count = samples;
  d.usage = usage;
  Result<gpu::TextureRef> t = device.create_texture(d);
  QUARLO_CHECK(t.ok(), "world targets fit the device");
  return (*t)->create_view({});
}

// Has to run after each replacement of w.targets, since bloom and tonemap are bound to the colour
// view itself. Bloom is rebuilt first because the tonemap takes its result; without a result the
// colour target fills that slot, so the binding is never empty.
void rebind_tonemap(World3dRenderer& w, gpu::Device& device) {
  w.bloom.rebuild(device, w.targets.color, w.targets.size);
  w.tonemap.rebind(device, w.targets.color, w.bloom.result() ? w.bloom.result() : w.targets.color);
}

}  // namespace

WorldTargets WorldTargets::make(gpu::Device& device, RenderSize size, uint32_t samples) {
  WorldTargets t;
  // A texture side of 0 is not valid, so an empty view still gets a 1 x 1 target.
  t.size = {std::max(size.width, 1u), std::max(size.height, 1u)};
  t.samples = samples;
  constexpr uint32_t attach = gpu::TextureUsage::RenderAttachment;
  if (samples >= 2)
    t.msaa = target(device, "quarlo.world3d.color.msaa", gpu::TextureFormat::Rgba16Float, t.size, samples, attach);
  t.color = target(device, "quarlo.world3d.color", gpu::TextureFormat::Rgba16Float, t.size, 1,
                   attach | gpu::TextureUsage::TextureBinding);
  // Takes the same sample count as the multisampled colour, because attachments of one pass must
  // agree on it.
  t.depth = target(device, "quarlo.world3d.depth", gpu::TextureFormat::Depth32Float, t.size, samples, attach);
  return t;
}

std::unique_ptr<World3dRenderer> World3dRenderer::make(const GpuContext& gpu, const Materials& materials,
                                                       uint32_t width, uint32_t height, render::QualityTier tier,
                                                       const QualitySettings& s) {
  gpu::Device& device = *gpu.device;
  // Made first because the sky, meshes, skinned meshes and sprites are built against these
  // uniforms.
  FrameUniforms uniforms = FrameUniforms::make(device, s.shadow_map_size);
  Sky sky = Sky::make(device, uniforms, materials, s.msaa_samples);
  WorldMeshes meshes = WorldMeshes::make(device, materials, uniforms, s.msaa_samples);
  TonemapPass tonemap = TonemapPass::make(device, gpu.surface_format);
  // Positional, so the values must follow the field order of World3dRenderer. The six empty ones
  // are sprites, shadows, skinned, bloom, stats and view; the first five are assigned below, while
  // view keeps its default until the first draw.
  auto w = std::unique_ptr<World3dRenderer>(new World3dRenderer{
      tier, s, WorldTargets::make(device, render_size(width, height, s.render_scale), s.msaa_samples),
      std::move(uniforms), std::move(sky), std::move(meshes), std::move(tonemap), {}, {}, {}, {}, {}, {}});
  w->sprites = Sprites3d::make(device, w->uniforms, materials, s.msaa_samples);
  w->shadows = SunShadows::make(device);
  w->skinned = SkinnedMeshes::make(device, w->uniforms, materials, s.msaa_samples);
  w->bloom = BloomChain::make(device);
  w->stats = GpuStats::make(device);
  rebind_tonemap(*w, device);
  return w;
}

WorldViewRect world_view_rect(const render::World3dFrame& frame, uint32_t width, uint32_t height,
                              const render::Rgba& frame_clear) {
  WorldViewRect whole{0, 0, std::max(width, 1u), std::max(height, 1u), frame_clear};
  if (!frame.viewport) return whole;
  const render::ClipRect& r = frame.viewport->rect;
  // The rectangle cut to the target, in 64 bits so that no side overflows.
  const int64_t x0 = std::clamp<int64_t>(r.x, 0, width), y0 = std::clamp<int64_t>(r.y, 0, height);
  // The right edge is cut on its own rather than the width: x = -100 with width 300 on an 800 wide
  // target gives x0 = 0, x1 = 200 and so a width of 200, not 300.
  const int64_t x1 = std::clamp<int64_t>(int64_t{r.x} + r.width, 0, width);
  const int64_t y1 = std::clamp<int64_t>(int64_t{r.y} + r.height, 0, height);
  // An empty cut also drops the viewport's own clear colour, since `whole` carries the frame's. A
  // target with a zero side ends here too.
  if (x1 - x0 < 1 || y1 - y0 < 1) return whole;
  return {static_cast<uint32_t>(x0), static_cast<uint32_t>(y0), static_cast<uint32_t>(x1 - x0),
          static_cast<uint32_t>(y1 - y0), frame.viewport->clear};
}

void draw_world3d(World3dRenderer& w, const GpuContext& gpu, gpu::CommandEncoder& encoder,
                  const render::World3dFrame& frame, WorldInputs in, const WorldViewRect& view) {
  gpu::Device& device = *gpu.device;
  w.view = view;
  const render::Rgba& clear = view.clear;
  RenderSize size = render_size(view.width, view.height, w.settings.render_scale);
  if (w.stats) w.stats->begin_frame(device);
  if (size != w.targets.size) {
    // Only the size changes here; the sample count is kept because the pipelines were built for
    // it. Pipelines and shadow map survive a resize.
    w.targets = WorldTargets::make(device, size, w.targets.samples);
    rebind_tonemap(w, device);
  }
  float aspect = static_cast<float>(std::max(size.width, 1u)) / static_cast<float>(std::max(size.height, 1u));
  // Comes before the uniform write, which needs this frame's sun matrix. The reference points into
  // w.shadows and holds this frame's value until the next prepare.
  const std::optional<SunInfo>& sun = w.shadows.prepare(frame, in.meshes, w.settings.shadow_map_size);
  w.uniforms.write(device, frame, sun, aspect);
  w.meshes.prepare(gpu, frame, in.meshes, w.uniforms, in.materials, in.textures);
  w.skinned.prepare(gpu, frame, in.meshes, w.uniforms, in.materials, in.textures);
  w.shadows.draw(device, encoder, frame, in.meshes, w.uniforms);
  w.sprites.prepare(device, frame, w.uniforms, in.materials, in.textures);
  // The prepare calls above are given w.uniforms to add to, so a new one has to go before this
  // upload.
  w.uniforms.upload(device);
  const render::Bloom& bloom = frame.environment.bloom;
  w.tonemap.prepare(device, w.settings.nearest_upscale, {view.x, view.y, view.width, view.height},
                    frame.environment.exposure, bloom.strength);

  gpu::BindGroupRef sky;
  if (const std::optional<TextureHandle>& h = frame.environment.sky) {
    const TextureRecord* r = in.textures.get(*h);
    // A sky whose texture is missing or not yet on the GPU leaves `sky` null, and the clear colour
    // shows instead.
    if (r && r->gpu) {
      render::MaterialDesc m = render::MaterialDesc::with_albedo(*h);
      in.materials.ensure(device, m, in.textures, true);
      sky = in.materials.get(m, in.textures, true);
    }
  }
  // The target holds linear light and the tonemap encodes to sRGB at the end, so the sRGB clear
  // colour is decoded first: 0.5 becomes about 0.214.
  gpu::Color linear{render::srgb_to_linear(clear[0]), render::srgb_to_linear(clear[1]),
                    render::srgb_to_linear(clear[2]), 1.0};
  gpu::RenderPassDesc d;
  d.label = "quarlo.world3d.pass";
  // With MSAA the pass resolves into targets.color, the image read later, so the samples
  // themselves can be discarded. Without it the colour target is drawn directly and must be
  // stored.
  if (w.targets.msaa)
    d.color_attachments.push_back({*w.targets.msaa, w.targets.color, gpu::LoadOp::Clear, gpu::StoreOp::Discard, linear});
  else
    d.color_attachments.push_back({w.targets.color, {}, gpu::LoadOp::Clear, gpu::StoreOp::Store, linear});
  // Depth is reversed, so 0 is the farthest value and the right one to clear to. Nothing samples
  // this depth afterwards, hence the discard.
  d.depth_attachment = gpu::RenderPassDepthAttachment{w.targets.depth, gpu::LoadOp::Clear, gpu::StoreOp::Discard, 0.0f};
  if (w.stats) d.timestamp_writes = w.stats->pass_writes(0, true, true);
  // The shadow pass has already ended on this encoder; passes cannot nest, so anything with a pass
  // of its own belongs before this line or after pass.end().
  gpu::RenderPassEncoder pass = encoder.begin_render_pass(std::move(d));
  // Goes first so that the world is drawn over it.
  if (sky) w.sky.draw(pass, w.uniforms, sky);
  w.meshes.draw(pass, frame, in.materials, in.textures, in.meshes, w.uniforms);
  w.skinned.draw(pass, frame, in.materials, in.textures, in.meshes, w.uniforms);
  w.sprites.draw_billboards(pass, w.uniforms, in.materials, in.textures);
  w.sprites.draw_blended(pass, w.uniforms, in.materials, in.textures);
  pass.end();
  // Runs after pass.end() because it reads the colour target, which with MSAA is only resolved
  // when the pass ends.
  if (bloom.strength > 0)
    w.bloom.run(device, encoder, w.targets.size, bloom.threshold, frame.environment.exposure, w.stats.get());
}

void tonemap_pass(const World3dRenderer& w, gpu::CommandEncoder& encoder, const gpu::TextureView& target,
                  const render::Rgba& bars) {
  w.tonemap.draw(encoder, target, {w.view.x, w.view.y, w.view.width, w.view.height}, bars,
                 w.stats ? w.stats->pass_writes(2, true, true) : std::nullopt);
}

void gpu_stats_resolve(const World3dRenderer* w, gpu::CommandEncoder& encoder) {
  if (w && w->stats) w->stats->resolve(encoder);
}

void gpu_stats_after_submit(const World3dRenderer* w, gpu::Device& device) {
  if (w && w->stats) w->stats->after_submit(device);
}

std::unique_ptr<World3dRenderer> apply_quality(render::QualityTier tier, const GpuContext& gpu,
                                               const Materials& materials, uint32_t width, uint32_t height) {
  gpu::Device& device = *gpu.device;
  // Both formats are asked because colour and depth are used together at one sample count.
  std::vector<uint32_t> color = device.sample_counts(gpu::TextureFormat::Rgba16Float);
  std::vector<uint32_t> depth = device.sample_counts(gpu::TextureFormat::Depth32Float);
  // Without adapter information the answer is no, whatever the sample counts say.
  bool two = gpu.adapter.has_value() && two_samples_usable(gpu.features, color, depth);
  QualitySettings s = QualitySettings::for_tier(tier, two);
  QLOG(Info, "quarlo_plugin_renderer::gpu", "[renderer] {}", quality_log_text(tier, s));
  return World3dRenderer::make(gpu, materials, width, height, tier, s);
}

const World3dRenderer* run_world_pass(RendererState& state, const GpuContext& gpu, gpu::CommandEncoder& encoder,
                                      const render::World3dFrame& frame, uint32_t width, uint32_t height,
                                      const render::Rgba& frame_clear) {
  // Returns before any state is touched: current_tier, the renderer and its last view stay as they
  // were.
  if (!frame.has_camera()) return nullptr;
  const WorldViewRect view = world_view_rect(frame, width, height, frame_clear);
  Batcher& b = *state.gpu;
  // Has to outlive the call below, which gets a string_view into it.
  std::optional<std::string> env = quality_env_value();
  std::optional<render::QualityTier> requested = render::quality_tier_from_byte(frame.quality);
  render::QualityTier tier = pick_quality_tier(env ? std::optional<std::string_view>(*env) : std::nullopt, requested,
                                               adapter_kind(gpu.adapter));
  // Dropped before the new one is built, so the old renderer's hold on its targets ends first. A
  // change of size alone does not come here; draw_world3d replaces just the targets.
  if (b.world && b.world->tier != tier) b.world.reset();
  if (!b.world) b.world = apply_quality(tier, gpu, *b.materials, view.width, view.height);
  state.current_tier = render::to_byte(tier);
  draw_world3d(*b.world, gpu, encoder, frame, {*b.materials, state.textures, state.meshes}, view);
  return b.world.get();
}

}  // namespace quarlo::renderer
