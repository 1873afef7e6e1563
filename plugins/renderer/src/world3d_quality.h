// world3d_quality.h: the four quality tiers of the 3D world: their settings, the choice of a frame's
// tier (environment variable, the game's request, the kind of GPU), the render size and the log line.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quarlo/gpu/types.h"
#include "quarlo/render/options.h"

namespace quarlo::renderer {

struct QualitySettings {
  uint32_t msaa_samples = 1;
  float render_scale = 1;
  uint32_t shadow_map_size = 1024;
  bool nearest_upscale = false;

  // "medium" takes 4 samples when two are not usable.
  static QualitySettings for_tier(render::QualityTier tier, bool two_samples_usable);
};

enum class AdapterKind : uint8_t { Discrete, Integrated, Cpu, Other };

AdapterKind adapter_kind(const std::optional<gpu::AdapterInfo>& adapter);
// The variable's tier when its value names one exactly, else the requested tier, else the adapter's:
// discrete "high", CPU "low", anything else "medium".
render::QualityTier pick_quality_tier(std::optional<std::string_view> env_value,
                                      std::optional<render::QualityTier> requested, AdapterKind kind);
// QUARLO_QUALITY as it is now; none when unset.
std::optional<std::string> quality_env_value();
// True only with the adapter-specific format feature and 2 samples offered for both world formats.
bool two_samples_usable(gpu::Features features, std::span<const uint32_t> color_counts,
                        std::span<const uint32_t> depth_counts);

struct RenderSize {
  uint32_t width = 1, height = 1;
  friend bool operator==(const RenderSize&, const RenderSize&) = default;
};
// Each side times the scale, rounded half away from zero, saturated to u32, at least 1.
RenderSize render_size(uint32_t width, uint32_t height, float scale);

// "3D quality {tier}: {n}x MSAA, render scale {0.00}[, nearest upscale]".
std::string quality_log_text(render::QualityTier tier, const QualitySettings& s);

}  // namespace quarlo::renderer
