// texture_cache.cpp: the texture messages. Every handler decodes first (an undecodable message is
// dropped without a word), then prepares the GPU (the batcher is made on the first request that finds
// a device), then checks sizes before handles, so a bad request for a stale handle reports the bad
// size. Records keep their pixels so that updates and re-uploads never read the GPU back. Only a texture
// made from pixels is ever removed, by its requester's destroy message; its slot then serves the next
// texture under a new generation, so the old handle finds nothing.
#include "texture_cache.h"

#include <fmt/format.h>

#include "quarlo/renderer/mips.h"
#include "png_decode.h"
#include "quarlo/core/asset_codec.h"
#include "quarlo/core/events.h"
#include "quarlo/log/log.h"
#include "upload_serial.h"
#include "world3d_materials.h"

namespace quarlo::renderer {
namespace {

constexpr std::string_view kTarget = "quarlo_plugin_renderer::textures";

TextureHandle to_texture(SlotHandle h) { return {h.index, h.generation}; }

void publish_ready(Bus& bus, bool ok, TextureHandle handle, AssetHandle asset, std::string_view path, uint32_t w,
                   uint32_t h, std::string reason = {}) {
  publish_texture_ready(bus, TextureReady{ok, handle, asset, std::string(path), w, h, std::move(reason)});
}

// Width and height travel as u32 and are checked as the signed values the requester meant.
bool size_fits(uint32_t w, uint32_t h, size_t bytes, int64_t& want) {
  auto sw = static_cast<int32_t>(w), sh = static_cast<int32_t>(h);
  want = int64_t{sw} * sh * 4;
  return sw > 0 && sh > 0 && static_cast<int64_t>(bytes) == want;
}

}  // namespace

std::string_view filter_name(TextureFilter f) {
  switch (f) {
    case TextureFilter::Nearest: return "Nearest";
    case TextureFilter::Trilinear: return "Trilinear";
    case TextureFilter::Linear: break;
  }
  return "Linear";
}

std::optional<GpuContext> prepare_gpu(TextureEnv& env) {
  std::optional<GpuContext> gpu = gpu_context(env.slot);
  if (gpu && !env.batcher) env.batcher = Batcher::make(*gpu);
  return gpu;
}

std::optional<std::string> device_refusal(const std::optional<GpuContext>& gpu, uint32_t w, uint32_t h) {
  if (!gpu) return std::nullopt;
  uint32_t limit = gpu->device->limits().max_texture_dimension_2d;
  if (w <= limit && h <= limit) return std::nullopt;
  return fmt::format("{}x{} is larger than this GPU's {}", w, h, limit);
}

void upload_texture(const std::optional<GpuContext>& gpu, const Batcher* batcher, TextureRecord& record) {
  if (!gpu || !batcher) return;
  gpu::Device& device = *gpu->device;
  uint32_t w = std::max(record.width, 1u), h = std::max(record.height, 1u);
  if (std::optional<std::string> refused = device_refusal(gpu, w, h)) {
    // Left to the driver, such a texture fails with a GL error and samples as nothing: keep no GPU
    // objects, so it draws white like any texture without them.
    QLOG(Error, kTarget, "[renderer] texture not uploaded: {}", *refused);
    record.gpu.reset();
    return;
  }
  MipPlan plan = mip_plan(record.filter, record.width, record.height);
  gpu::TextureDesc desc;
  desc.label = "quarlo.texture";
  desc.width = w, desc.height = h;
  desc.mip_level_count = plan.level_count;
  desc.format = gpu::TextureFormat::Rgba8Unorm;
  desc.view_formats = {gpu::TextureFormat::Rgba8UnormSrgb};
  desc.usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst;
  Result<gpu::TextureRef> made = device.create_texture(desc);
  if (!made) {
    QLOG(Error, kTarget, "[renderer] texture not uploaded: {}", made.error());
    record.gpu.reset();
    return;
  }
  std::vector<MipLevel> levels = build_mip_levels(record.pixels, w, h, plan.level_count, record.linear);
  for (uint32_t i = 0; i < levels.size(); ++i) {
    const MipLevel& l = levels[i];
    device.write_texture({*made, i, 0, 0}, l.bytes, {0, l.width * 4, l.height}, {l.width, l.height});
  }
  GpuTexture t;
  t.texture = *made;
  t.view = t.texture->create_view({});
  t.srgb_view = t.texture->create_view({gpu::TextureFormat::Rgba8UnormSrgb, 0, 0});
  t.sampler = batcher->sampler(plan.sampler);
  t.bind_group = batcher->texture_bind_group(device, t.view, t.sampler);
  t.upload_serial = take_upload_serial();
  record.gpu = std::move(t);
}

void TextureCache::handle_event(TextureEnv& env, const BusEvent& e) {
  if (e.is(kAssetsLoaded))
    on_asset_loaded(env, e);
  else if (e.is("assets.changed"))
    on_asset_changed(env, e);
  else if (e.is(kRendererCreateTexture))
    create_from_pixels(env, e);
  else if (e.is("renderer.update_texture"))
    update(env, e);
  else if (e.is("renderer.update_texture_region"))
    update_region(env, e);
  else if (e.is(kRendererDestroyTexture))
    destroy(env, e);
}

std::optional<TextureHandle> TextureCache::find_by_asset(AssetHandle asset) const {
  std::optional<TextureHandle> found;
  table_.for_each([&](SlotHandle h, const TextureRecord& r) {
    if (!found && r.asset == asset) found = to_texture(h);
  });
  return found;
}

void TextureCache::on_asset_loaded(TextureEnv& env, const BusEvent& e) {
  std::optional<AssetLoaded> m = decode_asset_loaded(e);
  if (!m || m->kind != AssetKind::Image) return;
  std::optional<GpuContext> gpu = prepare_gpu(env);
  if (!m->has_handle) {
    publish_ready(env.bus, false, {}, m->handle, m->path, 0, 0);
    return;
  }
  if (std::optional<TextureHandle> known = find_by_asset(m->handle)) {
    const TextureRecord& r = *get(*known);
    publish_ready(env.bus, true, *known, m->handle, m->path, r.width, r.height);
    return;
  }
  Result<DecodedImage> image = decode_png_rgba8(m->bytes);
  if (!image) {
    QLOG(Error, kTarget, "[renderer] PNG decode failed: {} ({})", m->path, image.error());
    publish_ready(env.bus, false, {}, m->handle, m->path, 0, 0, std::move(image).error());
    return;
  }
  if (std::optional<std::string> refused = device_refusal(gpu, image->width, image->height)) {
    QLOG(Error, kTarget, "[renderer] texture refused: '{}' {}", m->path, *refused);
    publish_ready(env.bus, false, {}, m->handle, m->path, 0, 0, std::move(*refused));
    return;
  }
  TextureRecord r;
  r.pixels = std::move(image->pixels);
  r.width = image->width, r.height = image->height;
  r.asset = m->handle;
  r.filter = TextureFilter::Trilinear;
  upload_texture(gpu, env.batcher ? &*env.batcher : nullptr, r);
  TextureHandle handle = to_texture(table_.insert(std::move(r)));
  publish_ready(env.bus, true, handle, m->handle, m->path, image->width, image->height);
  QLOG(Info, kTarget, "[renderer] texture ready: '{}' {}x{} (asset v{})", m->path, image->width, image->height,
       m->version);
}

void TextureCache::on_asset_changed(TextureEnv& env, const BusEvent& e) {
  std::optional<AssetChanged> m = decode_asset_changed(e);
  if (!m || m->kind != AssetKind::Image) return;
  std::optional<GpuContext> gpu = prepare_gpu(env);
  std::optional<TextureHandle> known = find_by_asset(m->handle);
  if (!known) return;
  Result<DecodedImage> image = decode_png_rgba8(m->bytes);
  std::optional<std::string> refused =
      image ? device_refusal(gpu, image->width, image->height) : std::optional<std::string>(image.error());
  if (refused) {
    QLOG(Warn, kTarget, "[renderer] PNG re-decode failed, keeping old texture: {} ({})", m->path, *refused);
    return;
  }
  TextureRecord& r = *get_mut(*known);
  r.pixels = std::move(image->pixels);
  r.width = image->width, r.height = image->height;
  upload_texture(gpu, env.batcher ? &*env.batcher : nullptr, r);
  QLOG(Info, kTarget, "[renderer] texture re-uploaded: '{}' {}x{} (asset v{}, live reload)", m->path, r.width, r.height,
       m->version);
}

void TextureCache::create_from_pixels(TextureEnv& env, const BusEvent& e) {
  std::optional<CreateTexture> m = decode_create_texture(e);
  if (!m) return;
  std::optional<GpuContext> gpu = prepare_gpu(env);
  int64_t want = 0;
  if (!size_fits(m->width, m->height, m->pixels.size(), want)) {
    QLOG(Error, kTarget, "[renderer] create_texture rejected: {}x{} with {} bytes (want {})",
         static_cast<int32_t>(m->width), static_cast<int32_t>(m->height), m->pixels.size(), want);
    publish_texture_created(env.bus, TextureCreated{false, m->tag, {}, 0, 0});
    return;
  }
  if (std::optional<std::string> refused = device_refusal(gpu, m->width, m->height)) {
    QLOG(Error, kTarget, "[renderer] create_texture refused: {} (tag {})", *refused, m->tag);
    publish_texture_created(env.bus, TextureCreated{false, m->tag, {}, 0, 0});
    return;
  }
  TextureRecord r;
  r.pixels.assign(m->pixels.begin(), m->pixels.end());
  r.width = m->width, r.height = m->height;
  r.filter = m->filter;
  r.linear = m->linear;
  upload_texture(gpu, env.batcher ? &*env.batcher : nullptr, r);
  TextureHandle handle = to_texture(table_.insert(std::move(r)));
  publish_texture_created(env.bus, TextureCreated{true, m->tag, handle, m->width, m->height});
  QLOG(Info, kTarget, "[renderer] texture created from pixels: {}x{} (tag {}, {})", m->width, m->height, m->tag,
       filter_name(m->filter));
}

void TextureCache::update(TextureEnv& env, const BusEvent& e) {
  std::optional<UpdateTexture> m = decode_update_texture(e);
  if (!m) return;
  std::optional<GpuContext> gpu = prepare_gpu(env);
  int64_t want = 0;
  if (!size_fits(m->width, m->height, m->pixels.size(), want)) {
    QLOG(Error, kTarget, "[renderer] update_texture rejected: {}x{} with {} bytes (want {})",
         static_cast<int32_t>(m->width), static_cast<int32_t>(m->height), m->pixels.size(), want);
    return;
  }
  TextureRecord* r = get_mut(m->texture);
  if (!r) {
    QLOG(Warn, kTarget, "[renderer] update_texture for a stale handle ({},{})", m->texture.index, m->texture.generation);
    return;
  }
  if (std::optional<std::string> refused = device_refusal(gpu, m->width, m->height)) {
    QLOG(Error, kTarget, "[renderer] update_texture refused, keeping the old pixels: {} handle ({},{})", *refused,
         m->texture.index, m->texture.generation);
    return;
  }
  r->width = m->width, r->height = m->height;
  r->pixels.assign(m->pixels.begin(), m->pixels.end());
  upload_texture(gpu, env.batcher ? &*env.batcher : nullptr, *r);
  QLOG(Debug, kTarget, "[renderer] texture updated in place: {}x{} handle ({},{})", m->width, m->height,
       m->texture.index, m->texture.generation);
}

void TextureCache::destroy(TextureEnv& env, const BusEvent& e) {
  std::optional<DestroyTexture> m = decode_destroy_texture(e);
  if (!m) return;
  const TextureRecord* r = get(m->texture);
  if (!r) {
    QLOG(Warn, kTarget, "[renderer] destroy_texture for a stale handle ({},{})", m->texture.index,
         m->texture.generation);
    return;
  }
  if (r->asset != AssetHandle{}) {
    // A file's texture lives as long as its asset, which later loads of the same file find again.
    QLOG(Warn, kTarget, "[renderer] destroy_texture for a file's texture ({},{}) ignored", m->texture.index,
         m->texture.generation);
    return;
  }
  if (env.batcher && env.batcher->materials) env.batcher->materials->forget(m->texture);
  table_.remove({m->texture.index, m->texture.generation});
  QLOG(Debug, kTarget, "[renderer] texture destroyed: handle ({},{})", m->texture.index, m->texture.generation);
}

}  // namespace quarlo::renderer
