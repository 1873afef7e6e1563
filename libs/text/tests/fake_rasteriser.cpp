#include "fake_rasteriser.h"

namespace quarlo::text::testing {
namespace {

class FakeFace final : public FontFace {
 public:
  explicit FakeFace(std::shared_ptr<FakeFonts> fonts) : fonts_(std::move(fonts)) {}
  FaceMetrics metrics() const override { return {1000, 800, -200, 0, true}; }
  uint32_t glyph_id(char32_t c) const override { return c >= fonts_->missing_from ? 0 : uint32_t(c); }
  float advance_units(uint32_t) const override { return fonts_->advance_units; }
  std::optional<GlyphBitmap> rasterise(uint32_t id, float px, float origin_x) override {
    ++fonts_->rasterise_calls;
    if (fonts_->refused.count(id)) return std::nullopt;
    GlyphBitmap b;
    if (id == ' ') return b;
    auto [w, h] = fonts_->size(id, px);
    b.width = w;
    b.height = h;
    b.left = 1;
    b.top = -int32_t(h);
    b.coverage = fake_coverage(id, origin_x, w, h);
    return b;
  }

 private:
  std::shared_ptr<FakeFonts> fonts_;
};

class FakeRasteriser final : public FontRasteriser {
 public:
  explicit FakeRasteriser(std::shared_ptr<FakeFonts> fonts) : fonts_(std::move(fonts)) {}
  std::unique_ptr<FontFace> parse(std::vector<uint8_t> bytes) override {
    if (bytes.empty() || bytes[0] != 'F') return nullptr;
    return std::make_unique<FakeFace>(fonts_);
  }

 private:
  std::shared_ptr<FakeFonts> fonts_;
};

}  // namespace

uint8_t fake_pixel(uint32_t glyph_id, float origin_x, uint32_t x, uint32_t y) {
  return uint8_t(1 + (glyph_id * 7 + uint32_t(origin_x * 4) * 11 + x * 3 + y * 5) % 255);
}

std::vector<uint8_t> fake_coverage(uint32_t glyph_id, float origin_x, uint32_t w, uint32_t h) {
  std::vector<uint8_t> out(size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) out[size_t(y) * w + x] = fake_pixel(glyph_id, origin_x, x, y);
  return out;
}

std::unique_ptr<FontRasteriser> make_fake_rasteriser(std::shared_ptr<FakeFonts> fonts) {
  return std::make_unique<FakeRasteriser>(std::move(fonts));
}

}  // namespace quarlo::text::testing
