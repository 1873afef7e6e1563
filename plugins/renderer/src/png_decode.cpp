// png_decode.cpp: libspng under the layout rules of game textures. The layout after expansion decides:
// a palette or RGB image becomes RGBA (alpha from its transparency chunk, else 255), RGBA passes, and
// grey with or without alpha is refused by name. The size check runs on the header, before any pixel
// is decoded, on the expanded layout's bytes.
#include "png_decode.h"

#include <spng.h>

#include <memory>

#include "quarlo/log/log.h"

namespace quarlo::renderer {
namespace {

struct CtxFree {
  void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};

}  // namespace

std::optional<DecodedImage> decode_png_rgba8(std::span<const uint8_t> file) {
  std::unique_ptr<spng_ctx, CtxFree> ctx(spng_ctx_new(0));
  if (!ctx) return std::nullopt;
  spng_set_chunk_limits(ctx.get(), kPngMemoryLimit, kPngMemoryLimit);
  if (spng_set_png_buffer(ctx.get(), file.data(), file.size()) != 0) return std::nullopt;
  spng_ihdr ihdr{};
  if (spng_get_ihdr(ctx.get(), &ihdr) != 0) return std::nullopt;
  spng_trns trns{};
  bool has_trns = spng_get_trns(ctx.get(), &trns) == 0;
  const char* grey = nullptr;
  uint64_t channels = 4;
  switch (ihdr.color_type) {
    case SPNG_COLOR_TYPE_GRAYSCALE: grey = has_trns ? "GrayscaleAlpha" : "Grayscale"; break;
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA: grey = "GrayscaleAlpha"; break;
    case SPNG_COLOR_TYPE_TRUECOLOR:
    case SPNG_COLOR_TYPE_INDEXED: channels = has_trns ? 4 : 3; break;
    default: break;
  }
  if (grey) {
    QLOG(Error, "quarlo_plugin_renderer::textures", "[renderer] unsupported PNG layout: {} (want RGBA8 after normalization)",
         grey);
    return std::nullopt;
  }
  if (uint64_t{ihdr.width} * ihdr.height * channels > kPngMemoryLimit) return std::nullopt;
  size_t size = 0;
  if (spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size) != 0) return std::nullopt;
  DecodedImage out;
  out.pixels.resize(size);
  if (spng_decode_image(ctx.get(), out.pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0) return std::nullopt;
  out.width = ihdr.width;
  out.height = ihdr.height;
  return out;
}

}  // namespace quarlo::renderer
