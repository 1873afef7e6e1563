// error_overlay.cpp: the error overlay's switch, the run's error count, and the overlay's drawing: a
// dark red band across the top of the window holding each error's lines and its count lines.
#include "error_overlay.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "frame.h"
#include "ns/draw/draw.h"
#include "ns/draw/text_runs.h"
#include "quarlo/handover/handover_slots.h"
#include "script_state.h"

namespace quarlo::script {
namespace {

// Set by quarlo-host-run before the host runs; read each frame by the script plugin.
thread_local bool t_error_overlay = false;
// Runtime errors of the latest script plugin on this thread; read after the host run.
thread_local uint64_t t_runtime_errors = 0;

constexpr size_t kMaxLines = 6;          // of the error's text; the rest is cut
constexpr size_t kMaxLineChars = 160;    // bytes of one line before it is cut
constexpr float kTextSize = 16;          // logical pixels
constexpr int16_t kOverlayLayer = 32767; // above every layer a game can draw on
constexpr render::Rgba kBand{0.45f, 0.02f, 0.05f, 0.92f};
constexpr render::Rgba kText{1, 1, 1, 1};
constexpr render::Rgba kCount{1, 0.85f, 0.6f, 1};

// Appends one error's block: its text's lines (at most kMaxLines, each cut), the first after `head`,
// then the `tail` count lines.
void add_block(std::vector<OverlayLine>& lines, std::string_view head, std::string_view text,
               std::vector<std::string> tail) {
  size_t first = lines.size();
  std::string_view rest = text;
  while (!rest.empty() && lines.size() - first < kMaxLines) {
    size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    if (line.size() > kMaxLineChars) line = line.substr(0, kMaxLineChars);
    lines.push_back({std::string(line), OverlayLine::Kind::Text});
    rest = lf == std::string_view::npos ? std::string_view{} : rest.substr(lf + 1);
  }
  if (lines.size() > first) {
    lines[first].text.insert(0, head);
    lines[first].kind = OverlayLine::Kind::Heading;
  }
  for (std::string& t : tail) lines.push_back({std::move(t), OverlayLine::Kind::Count});
}

std::string errors_text(uint64_t n, std::string_view after) {
  return n == 1 ? fmt::format("1 more error{}", after) : fmt::format("{} more errors{}", n, after);
}

}  // namespace

void set_error_overlay(bool on) { t_error_overlay = on; }
uint64_t runtime_errors_reported() { return t_runtime_errors; }

bool error_overlay_on() { return t_error_overlay; }
void start_runtime_error_count() { t_runtime_errors = 0; }
void count_runtime_error() { ++t_runtime_errors; }

std::vector<OverlayLine> error_overlay_lines(const ReloadFailure* reload, const FirstError* first) {
  std::vector<OverlayLine> lines;
  if (reload) {
    std::vector<std::string> tail;
    if (reload->more > 0) tail.push_back(errors_text(reload->more, ""));
    tail.emplace_back("the previous code is still running");
    add_block(lines, "reload failed: ", reload->text, std::move(tail));
  }
  if (first) {
    add_block(lines, "runtime error: ", first->text,
              {first->since == 0 ? std::string("no errors since") : errors_text(first->since, " since")});
  }
  return lines;
}

void paint_error_overlay(ScriptState& s, const ReloadFailure* reload, const FirstError* first) {
  math::Vec2 window = surface_size(s);
  if ((!reload && !first) || !(window.x > 0) || !(window.y > 0)) return;
  float scale = s.window.scale_factor > 0 ? s.window.scale_factor : 1.0f;
  float size = kTextSize * scale, line = size * 1.35f, pad = 8 * scale;
  std::vector<OverlayLine> lines = error_overlay_lines(reload, first);
  float height = std::min(window.y, pad * 2 + line * static_cast<float>(lines.size()));
  render::SpriteParams band;
  band.tint = pack_rgba8(kBand);
  band.layer = kOverlayLayer;
  band.transformed = 1;
  s.draw.frame.push_sprite(0, 0, 0, 0, window.x, height, band);
  for (size_t i = 0; i < lines.size(); ++i) {
    const OverlayLine& l = lines[i];
    draw_device_text(s, l.text, pad, pad + line * static_cast<float>(i), size, l.kind == OverlayLine::Kind::Heading,
                     l.kind == OverlayLine::Kind::Count ? kCount : kText, kOverlayLayer);
  }
}

}  // namespace quarlo::script
