// world3d_quality.cpp: tier settings, choice and sizes.
#include "world3d_quality.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "quarlo/core/utf8.h"

namespace quarlo::renderer {

// Chooses a quality tier and turns it into sample count, scale, shadow map size and upscale mode.
// The functions keep no state: the results of quality_env_value and adapter_kind fit the inputs of
// pick_quality_tier, the tier and the answer of two_samples_usable fit for_tier, and the scale it
// returns fits render_size. At Low, for example, 1920x1080 renders at 1440x810.
QualitySettings QualitySettings::for_tier(render::QualityTier tier, bool two_samples) {
  switch (tier) {
    case render::QualityTier::Low: return {1, 0.75f, 1024, false};
    case render::QualityTier::Medium: return {two_samples ? 2u : 4u, 0.75f, 2048, false};
    case render::QualityTier::High: return {4, 1.0f, 2048, false};
    case render::QualityTier::Retro: return {1, 1.0f / 3.0f, 1024, true};
  }
  // Reached only by a value outside the listed tiers, which gets the same settings as High.
  return {4, 1.0f, 2048, false};
}

AdapterKind adapter_kind(const std::optional<gpu::AdapterInfo>& adapter) {
  if (!adapter) return AdapterKind::Other;
  switch (adapter->device_type) {
    case gpu::DeviceType::DiscreteGpu: return AdapterKind::Discrete;
    case gpu::DeviceType::IntegratedGpu: return AdapterKind::Integrated;
    case gpu::DeviceType::Cpu: return AdapterKind::Cpu;
    default: return AdapterKind::Other;
  }
}

render::QualityTier pick_quality_tier(std::optional<std::string_view> env_value,
                                      std::optional<render::QualityTier> requested, AdapterKind kind) {
  // A value that does not parse is passed over silently, and the choice moves on to the request
  // and then the adapter.
  if (env_value)
    if (auto t = render::parse<render::QualityTier>(*env_value)) return *t;
  if (requested) return *requested;
  switch (kind) {
    case AdapterKind::Discrete: return render::QualityTier::High;
    case AdapterKind::Cpu: return render::QualityTier::Low;
    default: return render::QualityTier::Medium;
  }
}

std::optional<std::string> quality_env_value() {
  const char* v = std::getenv("QUARLO_QUALITY");
  if (!v) return std::nullopt;
  std::string text(v);
  // Text that is not valid UTF-8 is treated as if the variable were unset.
  if (!utf8::valid(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size())))
    return std::nullopt;
  return text;
}

bool two_samples_usable(gpu::Features features, std::span<const uint32_t> color, std::span<const uint32_t> depth) {
  // WebGPU itself guarantees only 1 and 4 samples, so without this feature the offered counts are
  // not consulted.
  if (!(features & gpu::kTextureAdapterSpecificFormatFeatures)) return false;
  auto has2 = [](std::span<const uint32_t> c) { return std::find(c.begin(), c.end(), 2u) != c.end(); };
  return has2(color) && has2(depth);
}

namespace {

uint32_t scaled_side(uint32_t side, float scale) {
  // Computed in double, which holds any 32-bit side exactly. A side of 1920 at a third gives about
  // 640.00002 and rounds to 640.
  double v = std::round(static_cast<double>(side) * static_cast<double>(scale));
  uint32_t out = 0;
  // Clamped before the cast, because converting an out-of-range double to an integer is undefined.
  if (v >= 4294967295.0) out = 4294967295u;
  else if (v > 0) out = static_cast<uint32_t>(v);  // NaN and negatives stay 0
  // A side of 1 at a third rounds to 0 and is raised back to 1 here.
  return std::max(out, 1u);
}

}  // namespace

RenderSize render_size(uint32_t width, uint32_t height, float scale) {
  return {scaled_side(width, scale), scaled_side(height, scale)};
}

std::string quality_log_text(render::QualityTier tier, const QualitySettings& s) {
  return fmt::format("3D quality {}: {}x MSAA, render scale {:.2f}{}", render::name(tier), s.msaa_samples,
                     s.render_scale, s.nearest_upscale ? ", nearest upscale" : "");
}

}  // namespace quarlo::renderer
