// registry.h: the 192 built-in named vector icons (and 15 aliases), each built into a path icon once per
// thread when first asked for.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quarlo/ui_components/icons/icon_draw.h"
#include "quarlo/ui_components/icons/path_icon.h"

namespace quarlo::ui {

inline constexpr IconId kRegistryIconCount = 192;

enum class IconOutcome : uint8_t { NotBuilt = 0, Built = 1, Failed = 2 };  // set at most once

struct RegistrySlot {
  IconDef def;                      // its layers point into `layers`
  std::vector<IconLayer> layers;
  IconOutcome outcome = IconOutcome::NotBuilt;
  std::shared_ptr<const PathIcon> icon;  // when built
};

struct IconRegistry {
  std::vector<RegistrySlot> slots;                       // slot n - 1 is IconId n
  std::unordered_map<std::string_view, IconId> names;    // the names and the aliases
};

IconRegistry build_registry();

// The calling thread's shared icon; none for 0, ids past the table and icons whose data failed.
std::shared_ptr<const PathIcon> registry_icon(IconId id);

// The id of a name or alias; none when unknown.
std::optional<IconId> registry_icon_id(std::string_view name);

}  // namespace quarlo::ui
