// png_decode.cpp: libspng under the rules of game textures. Every layout libspng reads becomes RGBA8:
// grey is copied into red, green and blue, a palette is looked up, a transparency chunk becomes the
// alpha channel (255 elsewhere) and 16-bit samples keep their high byte. The size check runs on the
// header, before any pixel is decoded: a layout without alpha is charged 3 bytes a pixel and one with
// alpha 4, so what was accepted as RGB or RGBA still is, and no image decodes to more than 4/3 of the
// limit. libspng stops reading once the image data's stream ends, before the checksum of the last
// image data chunk and the end chunk; those are read after the image, and a wrong checksum on them
// refuses the file as on any other critical chunk (ancillary chunks with a wrong one are skipped, as
// libspng does by default). Failures say what is wrong with the file in a short phrase.
#include "png_decode.h"

#include <spng.h>

#include <algorithm>
#include <array>
#include <memory>

#include <fmt/format.h>

namespace quarlo::renderer {
namespace {

constexpr std::array<uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct CtxFree {
  void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};

// The phrase for a libspng error met while reading the header or the image.
std::string reason_of(int error) {
  switch (error) {
    case SPNG_IO_EOF: return "truncated PNG: the file ends inside the image";
    case SPNG_ESIGNATURE: return "not a PNG file";
    case SPNG_ECHUNK_LIMITS:
    case SPNG_EUSER_WIDTH:
    case SPNG_EUSER_HEIGHT:
    case SPNG_EMEM:
    case SPNG_EOVERFLOW: return fmt::format("PNG too large to decode: {}", spng_strerror(error));
    case SPNG_EBIT_DEPTH:
    case SPNG_ECOLOR_TYPE:
    case SPNG_ECOMPRESSION_METHOD:
    case SPNG_EFILTER_METHOD:
    case SPNG_EINTERLACE_METHOD: return fmt::format("unsupported PNG: {}", spng_strerror(error));
    default: return fmt::format("damaged PNG: {}", spng_strerror(error));
  }
}

bool has_alpha(const spng_ihdr& ihdr, bool has_trns) {
  return has_trns || ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
         ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
}

}  // namespace

Result<DecodedImage> decode_png_rgba8(std::span<const uint8_t> file) {
  if (file.empty()) return err("the file is empty");
  size_t head = std::min(file.size(), kSignature.size());
  if (!std::equal(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(head), kSignature.begin())) {
    return err("not a PNG file");
  }
  if (file.size() <= kSignature.size()) return err(reason_of(SPNG_IO_EOF));
  std::unique_ptr<spng_ctx, CtxFree> ctx(spng_ctx_new(0));
  if (!ctx) return err("out of memory");
  spng_set_chunk_limits(ctx.get(), kPngMemoryLimit, kPngMemoryLimit);
  if (int e = spng_set_png_buffer(ctx.get(), file.data(), file.size()); e != 0) return err(reason_of(e));
  spng_ihdr ihdr{};
  if (int e = spng_get_ihdr(ctx.get(), &ihdr); e != 0) return err(reason_of(e));
  spng_trns trns{};
  int trns_read = spng_get_trns(ctx.get(), &trns);  // reads every chunk before the image
  if (trns_read != 0 && trns_read != SPNG_ECHUNKAVAIL) return err(reason_of(trns_read));
  bool has_trns = trns_read == 0;
  uint64_t charged = uint64_t{ihdr.width} * ihdr.height * (has_alpha(ihdr, has_trns) ? 4 : 3);
  if (charged > kPngMemoryLimit) {
    return err(fmt::format("{}x{} is too large: more than {} MiB once decoded", ihdr.width, ihdr.height,
                           kPngMemoryLimit >> 20));
  }
  size_t size = 0;
  if (int e = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size); e != 0) return err(reason_of(e));
  DecodedImage out;
  out.pixels.resize(size);
  if (int e = spng_decode_image(ctx.get(), out.pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS); e != 0) {
    return err(reason_of(e));
  }
  // Only a checksum counts here: a file cut after its image data still gives the image it holds.
  if (spng_decode_chunks(ctx.get()) == SPNG_ECHUNK_CRC) return err(reason_of(SPNG_ECHUNK_CRC));
  out.width = ihdr.width;
  out.height = ihdr.height;
  return out;
}

}  // namespace quarlo::renderer
