// script_routines.cpp: the shared routines.
#include "script_routines.h"

#include <algorithm>
#include <cmath>

#include "binding.h"
#include "game_file_reads.h"
#include "quarlo/render/options.h"
#include "quarlo/render/world3d.h"

namespace quarlo::script {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

uint8_t unorm8_from_f32(float x) {
  if (std::isnan(x)) return 0;
  float v = std::round(std::clamp(x, 0.0f, 1.0f) * 255.0f);  // std::round: halves away from zero
  return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
}

int8_t snorm8_from_f32(float x) {
  if (std::isnan(x)) return 0;
  float v = std::round(std::clamp(x, -1.0f, 1.0f) * 127.0f);
  return static_cast<int8_t>(std::clamp(v, -128.0f, 127.0f));
}

float snorm8_to_f32(int8_t b) { return static_cast<float>(b) / 127.0f; }

uint8_t curve_from_name(std::string_view name) {
  if (name == "linear" || name == "lin") return 0;
  if (name == "exp") return 1;
  return 2;
}

ToneFields default_voice_fields(uint8_t waveform) {
  ToneFields f;
  f.waveform = waveform;
  return f;
}

float ellipse_inside_distance(float x, float y, float rx, float ry) {
  float k0 = std::sqrt((x / rx) * (x / rx) + (y / ry) * (y / ry));
  float k1 = std::sqrt((x / (rx * rx)) * (x / (rx * rx)) + (y / (ry * ry)) * (y / (ry * ry)));
  if (!(k1 > 0)) return std::fmin(rx, ry);  // fmin ignores a NaN radius
  return -k0 * (k0 - 1) / k1;
}

uint8_t read_quality_setting(std::string_view text) {
  bool in_window = false;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.starts_with('[')) {
      in_window = trim(line) == "[window]";
      continue;
    }
    if (!in_window || !line.starts_with("quality")) continue;
    std::string_view rest = trim(line.substr(7));
    if (!rest.starts_with('=')) continue;
    rest = trim(rest.substr(1));
    if (rest.size() < 2 || rest.front() != '"') continue;
    size_t close = rest.find('"', 1);
    if (close == std::string_view::npos) continue;
    auto tier = render::parse<render::QualityTier>(rest.substr(1, close - 1));
    return tier ? render::to_byte(*tier) : render::no_quality_tier;
  }
  return render::no_quality_tier;
}

uint8_t project_quality_tier(const ScriptState& state) {
  auto text = read_game_text(state, "quarlo.toml");
  return text ? read_quality_setting(*text) : render::no_quality_tier;
}

ScriptError payload_arg_error(const CallArgs& args, std::string_view detail) { return arg_error(args, 2, "payload", detail); }

}  // namespace quarlo::script
