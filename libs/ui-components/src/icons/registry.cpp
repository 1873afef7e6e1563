// registry.cpp: the per-thread icon registry. Slots move only forward, from not built to built or
// failed, so an icon is parsed and flattened at most once per thread and a failure is never retried.
#include "quarlo/ui_components/icons/registry.h"

#include "registry_table.h"

namespace quarlo::ui {
namespace {

// Created by the thread's first `registry_icon` or `registry_icon_id`, read and written only by them.
thread_local std::unique_ptr<IconRegistry> g_registry;

IconRegistry& thread_registry() {
  if (!g_registry) g_registry = std::make_unique<IconRegistry>(build_registry());
  return *g_registry;
}

std::vector<IconLayer> split_layers(std::string_view text) {
  std::vector<IconLayer> out;
  while (!text.empty()) {
    const size_t bar = text.find('|');
    std::string_view layer = text.substr(0, bar);
    const bool fill = !layer.empty() && layer[0] == '~';
    if (fill) layer.remove_prefix(1);
    out.push_back(IconLayer{fill ? LayerKind::Fill : LayerKind::Stroke, fill ? 0.0f : 2.0f, layer});
    if (bar == std::string_view::npos) break;
    text.remove_prefix(bar + 1);
  }
  return out;
}

}  // namespace

IconRegistry build_registry() {
  IconRegistry r;
  const auto rows = registry_rows();
  r.slots.reserve(rows.size());
  r.names.reserve(rows.size() + registry_aliases().size());
  for (const RegistryRow& row : rows) {
    RegistrySlot& slot = r.slots.emplace_back();
    slot.layers = split_layers(row.layers);
    slot.def = IconDef{row.name, row.category, slot.layers, ViewBox{}};
    r.names.emplace(row.name, IconId(r.slots.size()));
  }
  for (const RegistryAlias& a : registry_aliases()) {
    const auto it = r.names.find(a.target);
    if (it != r.names.end()) r.names.emplace(a.alias, it->second);
  }
  return r;
}

std::shared_ptr<const PathIcon> registry_icon(IconId id) {
  IconRegistry& r = thread_registry();
  if (id == 0 || id > r.slots.size()) return nullptr;
  RegistrySlot& slot = r.slots[id - 1];
  if (slot.outcome == IconOutcome::NotBuilt) {
    auto built = build_path_icon(slot.def);
    if (built) {
      slot.icon = std::make_shared<const PathIcon>(std::move(*built));
      slot.outcome = IconOutcome::Built;
    } else {
      slot.outcome = IconOutcome::Failed;
    }
  }
  return slot.icon;
}

std::optional<IconId> registry_icon_id(std::string_view name) {
  const IconRegistry& r = thread_registry();
  const auto it = r.names.find(name);
  if (it == r.names.end()) return std::nullopt;
  return it->second;
}

}  // namespace quarlo::ui
