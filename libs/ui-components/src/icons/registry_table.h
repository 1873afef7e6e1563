// registry_table.h: the built-in icon rows and aliases, as static text.
#pragma once

#include <span>
#include <string_view>

namespace quarlo::ui {

struct RegistryRow {
  std::string_view name;
  std::string_view category;
  std::string_view layers;  // path data separated by "|"; "~" before a fill layer
};

struct RegistryAlias {
  std::string_view alias;
  std::string_view target;
};

std::span<const RegistryRow> registry_rows();
std::span<const RegistryAlias> registry_aliases();

}  // namespace quarlo::ui
