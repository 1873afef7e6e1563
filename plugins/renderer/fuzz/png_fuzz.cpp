// png_fuzz.cpp: libFuzzer target of the PNG decoding of game textures. A decoded image must hold
// exactly its RGBA8 bytes within the memory limit, and a small one must go through the whole mip chain.
#include <cstddef>
#include <cstdint>
#include <span>

#include "quarlo/renderer/mips.h"
#include "png_decode.h"
#include "quarlo/core/check.h"
#include "quarlo/log/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quarlo::renderer;
  static const bool quiet = [] {
    quarlo::log::set_filter(quarlo::log::Filter::parse("off"));
    return true;
  }();
  (void)quiet;
  quarlo::Result<DecodedImage> image = decode_png_rgba8(std::span<const uint8_t>(data, size));
  if (!image) return 0;
  uint64_t bytes = uint64_t{image->width} * image->height * 4;
  QUARLO_CHECK(image->width > 0 && image->height > 0, "a decoded image has a size");
  QUARLO_CHECK(image->pixels.size() == bytes, "a decoded image holds exactly its RGBA8 bytes");
  QUARLO_CHECK(bytes <= kPngMemoryLimit * 4 / 3 + 4, "decoding stays within the memory limit");
  if (bytes <= (1u << 18)) {
    MipPlan plan = mip_plan(quarlo::TextureFilter::Trilinear, image->width, image->height);
    std::vector<MipLevel> levels = build_mip_levels(image->pixels, image->width, image->height, plan.level_count, false);
    QUARLO_CHECK(levels.size() == plan.level_count, "the chain has the planned levels");
    QUARLO_CHECK(levels.back().width == 1 && levels.back().height == 1, "the chain ends at 1 x 1");
  }
  return 0;
}
