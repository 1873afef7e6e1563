// png.cpp: PNG decoding for tests, through libspng.
#include "quarlo/testing/png.h"

#include <spng.h>

#include <memory>

#include "quarlo/testing/files.h"

namespace quarlo::testing {

std::optional<Png> decode_png(const std::string& file) {
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
  if (spng_set_png_buffer(ctx.get(), file.data(), file.size()) != 0) return std::nullopt;
  spng_ihdr ihdr{};
  size_t size = 0;
  if (spng_get_ihdr(ctx.get(), &ihdr) != 0 || spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size) != 0)
    return std::nullopt;
  Png png{ihdr.width, ihdr.height, std::vector<uint8_t>(size)};
  if (spng_decode_image(ctx.get(), png.rgba.data(), size, SPNG_FMT_RGBA8, 0) != 0) return std::nullopt;
  return png;
}

std::optional<Png> read_png(const std::filesystem::path& path) { return decode_png(read_file(path)); }

}  // namespace quarlo::testing
