// text_runs.cpp: the text-run queue.
#include "ns/draw/text_runs.h"

#include <algorithm>

#include "fonts/font_state.h"

namespace quarlo::script {

// Stores what a later layout needs, with the text as an offset into one shared buffer, because an
// append may move the bytes and would break a stored view. flush_text_runs then rewrites only uvs,
// so sprites keep the place and size they were drawn with.
void queue_text_run(TextRuns& q, size_t first, size_t end, std::string_view text, uint16_t font,
                    text::RasterSize raster, float x, float y, uint32_t version) {
  if (first >= end) return;
  TextRun run{first, end, q.buffer.size(), text.size(), x, y, version, raster, font};
  q.buffer.append(text);
  q.runs.push_back(run);
}

void clear_text_runs(TextRuns& q) {
  q.buffer.clear();
  q.runs.clear();
}

void flush_text_runs(TextRuns& q, FontState& fonts, std::span<render::SpriteCmd> sprites) {
  uint32_t version = fonts.cache.atlas_version();
  std::vector<text::TextQuad> quads;
  for (const TextRun& run : q.runs) {
    if (run.version == version || run.end > sprites.size()) continue;
    std::string_view text = std::string_view(q.buffer).substr(run.text_at, run.text_size);
    // Emptied for each run, so quads[i] belongs to this run and pairs with the sprite at first +
    // i.
    quads.clear();
    fonts.cache.layout_run(run.font, run.raster, text, run.x, run.y, true, quads);
    size_t n = std::min(quads.size(), run.end - run.first);
    for (size_t i = 0; i < n; ++i) {
      render::SpriteCmd& c = sprites[run.first + i];
      c.uv_origin = {quads[i].u0, quads[i].v0};
      c.uv_size = {quads[i].u1 - quads[i].u0, quads[i].v1 - quads[i].v0};
    }
  }
}

}  // namespace quarlo::script
