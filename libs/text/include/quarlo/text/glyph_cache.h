// glyph_cache.h: glyphs of screen text rasterised on demand into one growable coverage atlas.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>


#include "quarlo/text/atlas_packer.h"
#include "quarlo/text/font_face.h"
#include "quarlo/text/size_chooser.h"
#include "quarlo/text/text_quad.h"

namespace quarlo::text {

class GlyphTable;
struct RunAccess;

inline constexpr uint32_t eviction_age = 180;  // frames: a size unused for longer may be evicted

struct GlyphKey {
  char32_t character = 0;
  uint16_t font = 0;
  uint16_t pixel_size = 16;  // 1..1024
  uint8_t phase = 0;         // 0..3: horizontal offset in quarter pixels
  bool operator==(const GlyphKey&) const = default;
};

// One cached glyph. A 0 width or height draws nothing (a space, a control character, a glyph that
// found no room); left, top and advance still hold, so the pen moves on.
struct GlyphEntry {
  uint32_t x = 0;  // atlas position
  uint32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t left = 0;  // bitmap's top-left corner from the pen point on the baseline, y down
  int32_t top = 0;
  float advance = 0;  // pixels
  bool operator==(const GlyphEntry&) const = default;
};

struct LineMetrics {
  float ascent = 0;  // pixels, y up as the font gives them: descent is usually negative
  float descent = 0;
  float line_gap = 0;
  bool operator==(const LineMetrics&) const = default;
};

// Counts for benchmarks and tests; nothing in the cache reads them.
struct GlyphCacheStats {
  uint64_t rasterised = 0;  // calls into the rasteriser
  uint64_t grew = 0;        // growths of the atlas
  uint64_t repacked = 0;    // re-packs, by growth or eviction
};

// The hollow box a character the font lacks is drawn as: a frame of `stroke` pixels standing on the
// baseline.
struct MissingGlyphBox {
  GlyphBitmap bitmap;
  int32_t stroke = 1;
  float advance = 0;
};
MissingGlyphBox missing_glyph_box(uint16_t px);

// Font sizes are em sizes: `units_scale` is the factor from font units to pixels with one em spanning px.
float units_scale(const FaceMetrics& metrics, uint16_t px);

// One per script state, on the main thread. Glyphs are keyed by character, font, pixel size and
// quarter-pixel phase. The atlas grows (one side doubled, up to the largest side) only after sizes
// unused for more than 180 frames have been evicted; both re-pack by copying pixels. version moves
// with every re-pack (quads built before hold stale uvs); revision with every change of the atlas.
class GlyphCache {
 public:
  struct Font;  // a parsed face and its character table (cache_font.h)

  // A 512 x 512 atlas growing to 4096 x 4096, rasterised by FreeType.
  GlyphCache();
  GlyphCache(uint32_t width, uint32_t height, uint32_t largest,
             std::unique_ptr<FontRasteriser> rasteriser = make_freetype_rasteriser());
  ~GlyphCache();
  GlyphCache(GlyphCache&&) noexcept;
  GlyphCache& operator=(GlyphCache&&) noexcept;

  // Parses the bytes (face 0) and appends the face: its id, in order from 0; none when they do not parse.
  std::optional<uint16_t> add_font(std::vector<uint8_t> bytes);
  size_t font_count() const { return fonts_.size(); }

  // The glyph's entry, rasterised and placed on first use. An unknown font id means font 0.
  GlyphEntry glyph(uint16_t font, char32_t character, uint16_t px, uint8_t phase);
  // The entry of a key already cached, touching nothing.
  const GlyphEntry* find(const GlyphKey& key) const;
  // Pixels the pen moves for the character; rasterises nothing. 0 for a control character or unknown font.
  float advance(uint16_t font, uint16_t px, char32_t character) const;
  // The font's line metrics scaled to px (unscaled values x units_scale); zeros for an unknown font.
  LineMetrics line_metrics(uint16_t font, uint16_t px) const;

  // This frame's raster size for the run (recorded), and the one the UI paints a laid-out run with.
  RasterSize raster_size(uint16_t font, std::string_view text, float size, float scale);
  RasterSize raster_size_ui(uint16_t font, std::string_view text, float size, float scale) const;

  // Once per frame, after the frame's text is laid out and before the dirty rectangle is uploaded.
  void begin_frame();

  // Measuring and run layout (text_layout.cpp).
  // The run's width: its pixel size's advances, times the draw scale unless exact.
  float measure_run(uint16_t font, RasterSize rs, std::string_view text) const;
  // Puts every glyph of the run in the cache; true when the atlas changed meanwhile.
  bool layout(uint16_t font, RasterSize rs, std::string_view text, float origin_x, float origin_y, bool snap);
  // Appends the run's quads from cached glyphs only (call layout first with the same arguments). The
  // same arguments and cached glyphs give the same quads in the same order, so a caller can copy new uvs
  // into quads built before a re-pack.
  void layout_run(uint16_t font, RasterSize rs, std::string_view text, float origin_x, float origin_y,
                  bool snap, std::vector<TextQuad>& out) const;

  AtlasSize atlas_size() const { return {packer_.width(), packer_.height()}; }
  std::span<const uint8_t> atlas_pixels() const { return packer_.pixels(); }
  // The rectangle must lie inside the atlas.
  std::vector<uint8_t> copy_region(uint32_t x, uint32_t y, uint32_t width, uint32_t height) const;
  // Pixels changed since the last call (the whole atlas after a re-pack), and clears it.
  std::optional<AtlasRect> dirty_rect() { return packer_.take_dirty(); }
  uint32_t atlas_version() const { return version_; }
  uint64_t revision() const { return revision_; }
  uint64_t frame() const { return frame_; }
  const GlyphCacheStats& stats() const { return stats_; }

 private:
  friend struct RunAccess;
  struct GroupHash {
    size_t operator()(uint32_t group) const { return size_t(group) * 0x9e3779b97f4a7c15ull; }
  };

  const Font* font_at(uint16_t font) const;
  GlyphEntry rasterise(const GlyphKey& key, std::vector<uint8_t>& coverage);  // a cache miss
  std::optional<AtlasPos> place(uint32_t width, uint32_t height);
  bool evict_unused();
  bool grow();
  void repack(uint32_t width, uint32_t height);
  void touch(uint16_t font, uint16_t px);

  std::unique_ptr<FontRasteriser> rasteriser_;
  std::vector<std::unique_ptr<Font>> fonts_;  // index = font id
  AtlasPacker packer_;
  std::unique_ptr<GlyphTable> glyphs_;  // every glyph rasterised and not evicted
  std::unordered_map<uint32_t, uint64_t, GroupHash> last_used_;  // (font << 16 | px) -> frame of last lookup
  uint32_t touched_group_ = UINT32_MAX;  // the group last touched, so a run's lookups touch its group once
  uint64_t touched_frame_ = 0;           // the frame it was touched in
  SizeChooser chooser_;
  uint64_t revision_ = 0;  // +1 per glyph placed and per re-pack
  uint64_t frame_ = 0;     // +1 per begin_frame
  uint32_t version_ = 0;   // +1 per re-pack
  bool full_logged_ = false;     // the full-atlas line went out; never cleared
  bool refused_logged_ = false;  // the first glyph the rasteriser refused was logged
  GlyphCacheStats stats_;
};

}  // namespace quarlo::text
