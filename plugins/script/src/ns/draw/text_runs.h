// text_runs.h: the frame's queue of screen-text runs, laid out again at the frame's end when the glyph
// atlas was re-packed after they were drawn, so their sprites sample the glyphs where they are now.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarlo/render/render_frame.h"
#include "quarlo/text/size_chooser.h"

namespace quarlo::script {

struct FontState;

struct TextRun {
  size_t first = 0, end = 0;             // sprite indices [first, end) in the script's 2D list
  size_t text_at = 0, text_size = 0;     // the text's bytes in the queue's buffer
  float x = 0, y = 0;                    // the run's origin, device pixels
  uint32_t version = 0;                  // GlyphCache::atlas_version when its glyphs were made
  text::RasterSize raster;               // as the drawing chose it, passed back unchanged
  uint16_t font = 0;                     // 0 regular, 1 bold
};

// One per script state; emptied when a frame begins and when a frame's draws are dropped.
struct TextRuns {
  std::string buffer;  // the runs' texts, UTF-8, back to back
  std::vector<TextRun> runs;
};

// Nothing when first >= end.
void queue_text_run(TextRuns& q, size_t first, size_t end, std::string_view text, uint16_t font,
                    text::RasterSize raster, float x, float y, uint32_t version);
void clear_text_runs(TextRuns& q);
// For each run of an older atlas version, in queue order: lays its text out again and copies the new
// uvs into its sprites (paired in order, the shorter side ends it). `sprites` holds the script's 2D
// list; a run outside it is skipped.
void flush_text_runs(TextRuns& q, FontState& fonts, std::span<render::SpriteCmd> sprites);

}  // namespace quarlo::script
