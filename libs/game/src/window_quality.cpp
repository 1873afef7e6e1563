// window_quality.cpp: the [window] quality of a project text read on its own, without the project's
// checks, for readers that want only the tier.
#include "quarlo/game/project.h"

#include <toml++/toml.h>

namespace quarlo {

std::optional<render::QualityTier> window_quality_in(std::string_view text) {
  try {
    toml::table root = toml::parse(text);
    const toml::node* quality = root.at_path("window.quality").node();
    const auto* name = quality ? quality->as_string() : nullptr;
    if (name == nullptr) return std::nullopt;
    return render::parse<render::QualityTier>(name->get());
  } catch (const toml::parse_error&) {
    return std::nullopt;  // not TOML: no tier named
  }
}

}  // namespace quarlo
