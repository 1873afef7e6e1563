// texture_cache.h: every texture the game can draw: decoded from PNG assets or made from pixels, kept
// on the CPU always and on the GPU when a device exists, rewritten whole, in part or by live reload.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "batcher.h"
#include "gpu_access.h"
#include "quarlo/core/payload.h"
#include "quarlo/core/texture_codec.h"
#include "slot_table.h"

namespace quarlo {
class Bus;
class BusEvent;
}  // namespace quarlo

namespace quarlo::renderer {

// The GPU objects of one upload.
struct GpuTexture {
  uint64_t upload_serial = 0;  // never 0
  gpu::TextureRef texture;     // "quarlo.texture", RGBA8 with an sRGB view format
  gpu::TextureView view;       // plain, every level
  gpu::TextureView srgb_view;  // the same texels decoded from sRGB
  gpu::SamplerRef sampler;     // the 2D sampler of the record's filter
  gpu::BindGroupRef bind_group;  // "quarlo.texture.bg": screen uniform, sampler, plain view (batcher's layout)
};

struct TextureRecord {
  std::vector<uint8_t> pixels;  // RGBA8, rows from the top, width x height x 4
  std::optional<GpuTexture> gpu;  // none without a device at the last upload, or when the device refused the size
  AssetHandle asset;              // all zero for a texture made from pixels
  uint32_t width = 0, height = 0;
  bool linear = false;            // linear data: mips averaged as plain bytes
  TextureFilter filter = TextureFilter::Linear;
};

// What a handler reaches: the bus for replies, the surface slot for the device, the batcher made on
// first need.
struct TextureEnv {
  Bus& bus;
  const render::SurfaceSlot* slot = nullptr;
  std::optional<Batcher>& batcher;
};

// Makes the batcher when a device exists and it is missing; the hook's GPU context.
std::optional<GpuContext> prepare_gpu(TextureEnv& env);

// Why the device cannot hold a texture of w x h ("20000x2 is larger than this GPU's 16384"); none
// without a device or when both sides fit. Handlers ask before they change or add a record.
std::optional<std::string> device_refusal(const std::optional<GpuContext>& gpu, uint32_t w, uint32_t h);

// Makes the record's GPU objects again from its pixels (a new serial); nothing without a device or a
// batcher. A size the device refuses logs an error line and leaves no GPU objects.
void upload_texture(const std::optional<GpuContext>& gpu, const Batcher* batcher, TextureRecord& record);

class TextureCache {
 public:
  // By exact kind: assets.loaded, assets.changed, renderer.create_texture, renderer.update_texture,
  // renderer.update_texture_region, renderer.destroy_texture; others are ignored.
  void handle_event(TextureEnv& env, const BusEvent& event);

  const TextureRecord* get(TextureHandle h) const { return table_.get({h.index, h.generation}); }
  TextureRecord* get_mut(TextureHandle h) { return table_.get_mut({h.index, h.generation}); }
  bool contains(TextureHandle h) const { return get(h) != nullptr; }
  std::optional<TextureHandle> find_by_asset(AssetHandle asset) const;
  size_t live_count() const { return table_.live_count(); }

  void on_asset_loaded(TextureEnv& env, const BusEvent& event);
  void on_asset_changed(TextureEnv& env, const BusEvent& event);
  void create_from_pixels(TextureEnv& env, const BusEvent& event);
  void update(TextureEnv& env, const BusEvent& event);
  void update_region(TextureEnv& env, const BusEvent& event);
  // Frees a texture made from pixels: its pixels, its GPU objects and the material groups naming it.
  // The slot is reused first, under the next generation. Delivered, never applied early, so the frame
  // that published it is drawn with the texture still there.
  void destroy(TextureEnv& env, const BusEvent& event);

 private:
  SlotTable<TextureRecord> table_;
};

// Copies a rectangle into a record's pixels when it lies inside the W x H texture and carries exactly
// its bytes; false (nothing changed) otherwise.
bool write_region_pixels(std::vector<uint8_t>& pixels, uint32_t W, uint32_t H, int32_t x, int32_t y, int32_t width,
                         int32_t height, std::span<const uint8_t> source);
// Brings the GPU texture up to date after a region write: in place for a single-level texture with GPU
// objects, else a whole upload.
void upload_region(const std::optional<GpuContext>& gpu, const Batcher* batcher, TextureRecord& record, int32_t x,
                   int32_t y, int32_t width, int32_t height, std::span<const uint8_t> source);

std::string_view filter_name(TextureFilter f);

}  // namespace quarlo::renderer
