// png_fixtures.h: tiny PNG files made in the tests with libspng's encoder, one per layout that matters.
#pragma once

#include <spng.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

namespace quarlo::renderer::testing {

struct PngSpec {
  uint32_t width = 1, height = 1;
  uint8_t color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  uint8_t bit_depth = 8;
  std::vector<uint8_t> pixels;            // in the PNG's own layout (16-bit samples big-endian)
  std::vector<std::array<uint8_t, 3>> palette;
  std::optional<std::vector<uint8_t>> trns;  // palette alphas, or for grey/RGB the transparent sample
};

inline std::vector<uint8_t> encode_png(const PngSpec& s) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{s.width, s.height, s.bit_depth, s.color_type, 0, 0, 0};
  spng_set_ihdr(ctx, &ihdr);
  if (!s.palette.empty()) {
    spng_plte plte{};
    plte.n_entries = static_cast<uint32_t>(s.palette.size());
    for (size_t i = 0; i < s.palette.size(); ++i)
      plte.entries[i] = {s.palette[i][0], s.palette[i][1], s.palette[i][2], 0};
    spng_set_plte(ctx, &plte);
  }
  if (s.trns) {
    spng_trns trns{};
    const std::vector<uint8_t>& t = *s.trns;
    if (s.color_type == SPNG_COLOR_TYPE_INDEXED) {
      trns.n_type3_entries = static_cast<uint32_t>(t.size());
      for (size_t i = 0; i < t.size(); ++i) trns.type3_alpha[i] = t[i];
    } else if (s.color_type == SPNG_COLOR_TYPE_GRAYSCALE) {
      trns.gray = t[0];
    } else {
      trns.red = t[0], trns.green = t[1], trns.blue = t[2];
    }
    spng_set_trns(ctx, &trns);
  }
  spng_encode_image(ctx, s.pixels.data(), s.pixels.size(), SPNG_FMT_RAW, SPNG_ENCODE_FINALIZE);
  size_t size = 0;
  int error = 0;
  auto* bytes = static_cast<uint8_t*>(spng_get_png_buffer(ctx, &size, &error));
  std::vector<uint8_t> out;
  if (bytes) out.assign(bytes, bytes + size);
  std::free(bytes);
  spng_ctx_free(ctx);
  return out;
}

// An RGBA8 image of w x h filled with one colour.
inline std::vector<uint8_t> rgba_png(uint32_t w, uint32_t h, std::array<uint8_t, 4> color) {
  PngSpec s;
  s.width = w, s.height = h;
  for (uint32_t i = 0; i < w * h; ++i) s.pixels.insert(s.pixels.end(), color.begin(), color.end());
  return encode_png(s);
}

}  // namespace quarlo::renderer::testing
