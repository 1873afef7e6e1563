// texture_region.cpp: rewriting a rectangle of a texture. The CPU copy is patched first; a single-level
// texture with GPU objects then gets just the rectangle written in place (its views, bind groups and
// serial stay), any other texture a whole upload with a fresh mip chain and serial.
#include <fmt/format.h>

#include "quarlo/renderer/mips.h"
#include "quarlo/core/events.h"
#include "quarlo/log/log.h"
#include "texture_cache.h"

namespace quarlo::renderer {

bool write_region_pixels(std::vector<uint8_t>& pixels, uint32_t W, uint32_t H, int32_t x, int32_t y, int32_t width,
                         int32_t height, std::span<const uint8_t> source) {
  int64_t x0 = x, y0 = y, w = width, h = height;
  bool fits = w > 0 && h > 0 && x0 >= 0 && y0 >= 0 && x0 + w <= int64_t{W} && y0 + h <= int64_t{H} &&
              static_cast<int64_t>(source.size()) == w * h * 4 && pixels.size() == uint64_t{W} * H * 4;
  if (!fits) return false;
  size_t row = static_cast<size_t>(w) * 4;
  for (int64_t r = 0; r < h; ++r)
    std::copy_n(source.data() + r * row, row, pixels.data() + ((y0 + r) * W + x0) * 4);
  return true;
}

void upload_region(const std::optional<GpuContext>& gpu, const Batcher* batcher, TextureRecord& record, int32_t x,
                   int32_t y, int32_t width, int32_t height, std::span<const uint8_t> source) {
  if (!gpu) return;
  MipPlan plan = mip_plan(record.filter, record.width, record.height);
  if (plan.level_count == 1 && record.gpu) {
    auto w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
    gpu->device->write_texture({record.gpu->texture, 0, static_cast<uint32_t>(x), static_cast<uint32_t>(y)}, source,
                               {0, w * 4, h}, {w, h});
    return;
  }
  upload_texture(gpu, batcher, record);
}

void TextureCache::update_region(TextureEnv& env, const BusEvent& e) {
  std::optional<UpdateTextureRegion> m = decode_update_texture_region(e);
  if (!m) return;
  std::optional<GpuContext> gpu = prepare_gpu(env);
  TextureRecord* r = get_mut(m->texture);
  if (!r) {
    QLOG(Warn, "quarlo_plugin_renderer::texture_region", "[renderer] update_texture_region for a stale handle ({},{})",
         m->texture.index, m->texture.generation);
    return;
  }
  auto x = static_cast<int32_t>(m->x), y = static_cast<int32_t>(m->y);
  auto w = static_cast<int32_t>(m->width), h = static_cast<int32_t>(m->height);
  if (!write_region_pixels(r->pixels, r->width, r->height, x, y, w, h, m->pixels)) {
    QLOG(Error, "quarlo_plugin_renderer::texture_region",
         "[renderer] update_texture_region rejected: {}x{} at [{}, {}] with {} bytes on a {}x{} texture", w, h, x, y,
         m->pixels.size(), r->width, r->height);
    return;
  }
  upload_region(gpu, env.batcher ? &*env.batcher : nullptr, *r, x, y, w, h, m->pixels);
}

}  // namespace quarlo::renderer
