// freetype_face.cpp: the FreeType back end of the font rasteriser.
//
// Sizes are em sizes: the character size is set so that one em spans px pixels. Glyphs load without
// hinting and without embedded bitmaps; hinting snaps stems to whole pixels and would make the four
// horizontal phases of a glyph look alike. The phase is a translation of the outline in 26.6 units
// before it is rendered. The bitmap's bounds are the control box rounded out to whole pixels, and the
// smooth rasteriser writes its 8-bit coverage straight into a bitmap of those bounds. Advances come
// from the font units, unrounded, so pens accumulate exactly.
#include <algorithm>
#include <cmath>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H

#include "quarlo/text/font_face.h"

namespace quarlo::text {
namespace {

// A bitmap side beyond this cannot go into the largest atlas; a damaged outline asking for one is refused.
constexpr int64_t largest_bitmap_side = 4096;
// The largest em in pixels a face is rasterised at; the glyph cache stops at 1024.
constexpr float largest_em = 4096;

struct Library {
  FT_Library ft = nullptr;
  Library() {
    if (FT_Init_FreeType(&ft) != 0) ft = nullptr;
  }
  ~Library() {
    if (ft) FT_Done_FreeType(ft);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
};

int64_t floor_div64(int64_t v) { return v >= 0 ? v / 64 : -((-v + 63) / 64); }
int64_t ceil_div64(int64_t v) { return -floor_div64(-v); }

class FreeTypeFace final : public FontFace {
 public:
  FreeTypeFace(std::shared_ptr<Library> library, std::vector<uint8_t> bytes, FT_Face face)
      : library_(std::move(library)), bytes_(std::move(bytes)), face_(face) {}
  ~FreeTypeFace() override { FT_Done_Face(face_); }

  FaceMetrics metrics() const override {
    FaceMetrics m;
    m.units_per_em = face_->units_per_EM;
    m.ascent = face_->ascender;
    m.descent = face_->descender;
    m.line_gap = std::max(0, face_->height - (face_->ascender - face_->descender));
    m.has_line_metrics = face_->ascender != 0 || face_->descender != 0;
    return m;
  }

  uint32_t glyph_id(char32_t character) const override {
    return uint32_t(FT_Get_Char_Index(face_, FT_ULong(character)));
  }

  float advance_units(uint32_t glyph_id) const override {
    FT_Fixed advance = 0;
    if (FT_Get_Advance(face_, glyph_id, FT_LOAD_NO_SCALE, &advance) != 0) return 0;
    return float(advance);
  }

  std::optional<GlyphBitmap> rasterise(uint32_t glyph_id, float px, float origin_x) override {
    if (!set_size(px)) return std::nullopt;
    if (FT_Load_Glyph(face_, glyph_id, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return std::nullopt;
    FT_GlyphSlot slot = face_->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return std::nullopt;
    FT_Outline* outline = &slot->outline;
    GlyphBitmap out;
    if (outline->n_points == 0 || outline->n_contours == 0) return out;
    FT_Outline_Translate(outline, FT_Pos(std::lround(double(origin_x) * 64.0)), 0);
    FT_BBox box;
    FT_Outline_Get_CBox(outline, &box);
    int64_t x0 = floor_div64(box.xMin), y0 = floor_div64(box.yMin);
    int64_t x1 = ceil_div64(box.xMax), y1 = ceil_div64(box.yMax);
    int64_t w = x1 - x0, h = y1 - y0;
    if (w <= 0 || h <= 0) return out;
    if (w > largest_bitmap_side || h > largest_bitmap_side) return std::nullopt;
    FT_Outline_Translate(outline, FT_Pos(-x0 * 64), FT_Pos(-y0 * 64));
    out.width = uint32_t(w);
    out.height = uint32_t(h);
    out.left = int32_t(x0);
    out.top = int32_t(-y1);
    out.coverage.assign(size_t(w) * size_t(h), 0);
    FT_Bitmap target{};
    target.rows = unsigned(h);
    target.width = unsigned(w);
    target.pitch = int(w);  // positive: the first row in memory is the top one
    target.buffer = out.coverage.data();
    target.num_grays = 256;
    target.pixel_mode = FT_PIXEL_MODE_GRAY;
    if (FT_Outline_Get_Bitmap(library_->ft, outline, &target) != 0) return std::nullopt;
    return out;
  }

 private:
  bool set_size(float px) {
    if (!(px > 0 && px <= largest_em)) return false;  // NaN too
    FT_F26Dot6 size = FT_F26Dot6(std::max(1L, std::lround(double(px) * 64.0)));
    if (size == size_) return true;
    if (FT_Set_Char_Size(face_, 0, size, 72, 72) != 0) return false;
    size_ = size;
    return true;
  }

  std::shared_ptr<Library> library_;
  std::vector<uint8_t> bytes_;  // FreeType reads the face from these for as long as it lives
  FT_Face face_;
  FT_F26Dot6 size_ = 0;  // the character size last set, 26.6 pixels
};

class FreeTypeRasteriser final : public FontRasteriser {
 public:
  std::unique_ptr<FontFace> parse(std::vector<uint8_t> bytes) override {
    if (!library_->ft || bytes.empty()) return nullptr;
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library_->ft, bytes.data(), FT_Long(bytes.size()), 0, &face) != 0) return nullptr;
    // Only outline faces: a bitmap-only face has nothing to draw without embedded bitmaps.
    if (!FT_IS_SCALABLE(face)) {
      FT_Done_Face(face);
      return nullptr;
    }
    return std::make_unique<FreeTypeFace>(library_, std::move(bytes), face);
  }

 private:
  std::shared_ptr<Library> library_ = std::make_shared<Library>();
};

}  // namespace

std::unique_ptr<FontRasteriser> make_freetype_rasteriser() { return std::make_unique<FreeTypeRasteriser>(); }

}  // namespace quarlo::text
