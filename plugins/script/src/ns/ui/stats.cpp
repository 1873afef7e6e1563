// stats.cpp: the UI statistics interval and its log line; the frame-request rule.
#include "stats.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "binding.h"

namespace quarlo::script::ui_stats {
namespace {

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Whether the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool valid_utf8(const char* text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    unsigned c = *p;
    int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
    if (extra < 0) return false;
    uint32_t v = extra == 0 ? c : c & (0x3Fu >> extra);
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      v = (v << 6) | (p[i] & 0x3F);
    }
    static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (v < kMin[extra] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
    p += extra + 1;
  }
  return true;
}

}  // namespace

void UiStats::add_frame(Clock::duration teal, Clock::duration layout, uint64_t element_count, uint64_t command_count) {
  frames += 1;
  teal_time += teal;
  layout_time += layout;
  elements += element_count;
  commands += command_count;
}

void UiStats::add_paint(Clock::duration paint, uint64_t quad_count, uint64_t shadow_count, uint64_t glyph_count) {
  paint_time += paint;
  quads += quad_count;
  shadows += shadow_count;
  glyphs += glyph_count;
}

std::optional<std::string> UiStats::report(Clock::time_point now, std::optional<HostCounters> host) {
  if (!interval_start) {
    interval_start = now;
    host_baseline = host;
    return std::nullopt;
  }
  Clock::duration elapsed = now - *interval_start;
  if (elapsed < std::chrono::seconds(1)) return std::nullopt;
  std::optional<std::string> line;
  if (frames > 0) line = format_line(*this, elapsed, host);
  *this = UiStats{};
  interval_start = now;
  host_baseline = host;
  return line;
}

std::string format_line(const UiStats& s, Clock::duration elapsed, std::optional<HostCounters> host) {
  uint64_t n = s.frames > 0 ? s.frames : 1;
  std::string host_part;
  if (host && s.host_baseline) {
    host_part = fmt::format(" (host: {} drawn, {} skipped, {} wake-ups)", host->frames_run - s.host_baseline->frames_run,
                            host->idle_waits - s.host_baseline->idle_waits,
                            host->iterations - s.host_baseline->iterations);
  }
  double per = 1000.0 / static_cast<double>(n);
  return fmt::format(
      "[ui] {:.2f} s: {} ui frames{}; per frame: {} elements, {} commands, {} quads, {} shadows, {} glyphs; teal {:.3f} "
      "ms, layout {:.3f} ms, paint {:.3f} ms",
      seconds(elapsed), s.frames, host_part, s.elements / n, s.commands / n, s.quads / n, s.shadows / n, s.glyphs / n,
      seconds(s.teal_time) * per, seconds(s.layout_time) * per, seconds(s.paint_time) * per);
}

bool stats_value_enables(const char* value) {
  return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0 && valid_utf8(value);
}

bool ui_stats_enabled() {
  static const bool enabled = stats_value_enables(std::getenv("QUARLO_UI_STATS"));
  return enabled;
}

std::optional<std::string> frame_delay_problem(double seconds) {
  if (std::isfinite(seconds) && seconds >= 0) return std::nullopt;
  return "expected a number of seconds >= 0, got " + float_text(seconds);
}

double soonest_request(std::optional<double> pending, double seconds) {
  return pending ? std::min(*pending, seconds) : seconds;
}

}  // namespace quarlo::script::ui_stats
