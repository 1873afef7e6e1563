// project.cpp: quarlo.toml's top level, read strictly in a fixed order; the tables have readers of
// their own (window_settings.cpp, net_settings.cpp, export_settings.cpp).
#include "quarlo/game/project.h"

#include <cerrno>
#include <sstream>

#include <fmt/format.h>

#include "file_bytes.h"
#include "project_readers.h"
#include "quarlo/core/utf8.h"
#include "quarlo/game/toml_depth.h"
#include "quarlo/game/toml_table_view.h"
#include "text_forms.h"
#include "toml_forms.h"

namespace quarlo {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view top_level_keys[] = {"name", "entry", "window", "net", "export", "game"};

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

Result<toml::table> parse_toml(std::string_view text) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& e) {
    std::ostringstream os;
    os << e;  // the fault and its line and column
    std::string description = os.str();
    description.erase(description.find_last_not_of(" \t\n\r\f\v") + 1);
    return err(fmt::format("invalid TOML\n{}", description));
  }
}

}  // namespace

TomlTable::TomlTable() : data_(std::make_shared<const Data>()) {}
TomlTable::TomlTable(std::shared_ptr<const Data> data) : data_(std::move(data)) {}
bool TomlTable::empty() const { return data_->table.empty(); }
std::size_t TomlTable::size() const { return data_->table.size(); }

Result<Project> parse_project(const fs::path& root, std::string_view text) {
  if (!toml_nests_within(text)) return err(fmt::format("tables nest deeper than {} levels", kMaxTomlDepth));
  auto parsed = parse_toml(text);
  if (!parsed) return err(std::move(parsed.error()));
  const toml::table& doc = *parsed;
  auto known = check_unknown_keys(doc, "", top_level_keys);
  if (!known) return err(std::move(known.error()));

  Project p;
  const toml::node* name = doc.get("name");
  if (name == nullptr) return err("missing `name` (e.g. name = \"Pong\")");
  if (!name->is_string()) return err(type_mismatch_message("name", "a string", *name));
  p.name = name->as_string()->get();
  if (trim_blanks(p.name).empty()) return err("`name` is empty");

  if (const toml::node* entry = doc.get("entry")) {
    if (!entry->is_string()) return err(type_mismatch_message("entry", "a string", *entry));
    p.entry = entry->as_string()->get();
    if (!ends_with(p.entry, ".tl") && !ends_with(p.entry, ".lua")) {
      return err(fmt::format("`entry` must end in .tl or .lua, got {}", quoted_text(p.entry)));
    }
  }

  if (const toml::node* window = doc.get("window")) {
    if (!window->is_table()) return err(type_mismatch_message("window", "a table ([window])", *window));
    auto w = read_window_settings(*window->as_table());
    if (!w) return err(std::move(w.error()));
    p.window = *w;
  }

  auto net = read_net_settings(doc.get("net"));
  if (!net) return err(std::move(net.error()));
  p.net = std::move(*net);

  auto exported = read_export_settings(doc.get("export"));
  if (!exported) return err(std::move(exported.error()));
  p.export_settings = std::move(*exported);

  if (const toml::node* game = doc.get("game")) {
    if (!game->is_table()) return err(type_mismatch_message("game", "a table ([game])", *game));
    p.game = TomlTable(std::make_shared<const TomlTable::Data>(TomlTable::Data{*game->as_table()}));
  }
  p.root = root;
  return p;
}

Result<Project> read_project(const fs::path& dir) {
  if (!names_directory(dir)) return err(fmt::format("{}: not a directory", display_path(dir)));
  fs::path file = dir / "quarlo.toml";
  auto bytes = read_file_bytes(file);
  if (!bytes) {
    if (bytes.error().code == ENOENT) {
      return err(fmt::format("{}: not found; a game directory needs one (start from `quarlo new <dir>`)",
                             display_path(file)));
    }
    return err(fmt::format("{}: cannot read: {}", display_path(file), bytes.error().text));
  }
  std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  if (!utf8::valid(text)) return err(fmt::format("{}: cannot read: the file is not UTF-8 text", display_path(file)));
  auto project = parse_project(dir, text);
  if (!project) return err(fmt::format("{}: {}", display_path(file), project.error()));
  return project;
}

fs::path entry_path(const Project& project) { return project.root / project.entry; }

Result<void> check_entry_file(const Project& project) {
  fs::path entry = entry_path(project);
  if (names_regular_file(entry)) return {};
  return err(fmt::format("{}: entry file {} not found ({})", display_path(project.root / "quarlo.toml"),
                         quoted_text(project.entry), display_path(entry)));
}

}  // namespace quarlo
