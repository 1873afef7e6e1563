// modules.cpp: the name rules, resolution inside the game directory, reading and compiling modules.
//
// Resolution keeps its own messages (an author reads them at the require call) but decides "inside"
// with the project's one component-prefix test, the same as every other game-file read.
#include "modules.h"

#include <fmt/format.h>


#include "game_file_reads.h"
#include "quarlo/paths/confine.h"
#include "teal.h"

namespace quarlo::script {
namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxParts = 8;
constexpr size_t kMaxPartBytes = 64;

std::string name_error(std::string_view name, std::string_view reason) {
  return fmt::format(
      "module name '{}' is not allowed: {}; a module is a file in the game directory, named like \"state\" or "
      "\"ai.brain\" (ai/brain.tl)",
      name, reason);
}

bool part_ok(std::string_view part) {
  if (part.empty() || part.size() > kMaxPartBytes) return false;
  for (char c : part) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

fs::path join_components(const fs::path& dir, std::string_view file) {
  fs::path out = dir;
  size_t start = 0;
  while (start <= file.size()) {
    size_t slash = file.find('/', start);
    if (slash == std::string_view::npos) slash = file.size();
    out /= std::string(file.substr(start, slash - start));
    start = slash + 1;
  }
  return out;
}

}  // namespace

std::string_view module_kind_extension(ModuleKind kind) {
  switch (kind) {
    case ModuleKind::Declarations: return ".d.tl";
    case ModuleKind::Teal: return ".tl";
    case ModuleKind::Lua: return ".lua";
  }
  return ".lua";
}

Result<std::vector<std::string_view>> validate_module_name(std::string_view name) {
  if (name.empty()) return err(name_error(name, "it is empty"));
  if (name.front() == '/' || name.front() == '\\' || name.find(':') != std::string_view::npos)
    return err(name_error(name, "it is an absolute path"));
  if (name.find("..") != std::string_view::npos) return err(name_error(name, "'..' leaves the game directory"));
  if (name.find_first_of("/\\") != std::string_view::npos)
    return err(name_error(name, "use '.' between directories, not a path separator"));
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t dot = name.find('.', start);
    parts.push_back(name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() > kMaxParts) return err(name_error(name, fmt::format("more than {} parts", kMaxParts)));
  for (std::string_view part : parts) {
    if (!part_ok(part))
      return err(name_error(name, fmt::format("each part must be 1-{} letters, digits, '_' or '-'", kMaxPartBytes)));
  }
  return parts;
}

Result<std::string> module_path(std::string_view name) {
  auto parts = validate_module_name(name);
  if (!parts) return err(parts.error());
  std::string out;
  for (size_t i = 0; i < parts->size(); ++i) {
    if (i) out += '/';
    out += (*parts)[i];
  }
  return out;
}

Result<ResolvedModule> resolve_module(const fs::path& game_dir, std::string_view name, std::span<const ModuleKind> kinds) {
  auto rel = module_path(name);
  if (!rel) return err(rel.error());
  std::error_code ec;
  fs::path root = fs::canonical(game_dir, ec);
  if (ec)
    return err(fmt::format("module '{}' not found: the game directory {} cannot be read ({})", name, game_dir.string(),
                           ec.message()));
  std::vector<std::string> tried;
  for (ModuleKind kind : kinds) {
    std::string candidate = *rel + std::string(module_kind_extension(kind));
    fs::path path = join_components(game_dir, candidate);
    if (!fs::exists(fs::symlink_status(path, ec))) {
      tried.push_back(std::move(candidate));
      continue;
    }
    fs::path canonical = fs::canonical(path, ec);
    if (ec) return err(fmt::format("module '{}': cannot resolve {}: {}", name, candidate, ec.message()));
    if (!paths::is_inside(root, canonical))
      return err(fmt::format("module '{}' is outside the game directory {}: {} leads to {}", name, game_dir.string(),
                             candidate, canonical.string()));
    if (!fs::is_regular_file(canonical, ec)) return err(fmt::format("module '{}': {} is not a file", name, candidate));
    return ResolvedModule{std::move(candidate), std::move(path), kind};
  }
  std::string looked;
  for (size_t i = 0; i < tried.size(); ++i) looked += (i ? ", " : "") + tried[i];
  return err(fmt::format("module '{}' not found in {} (looked for {})", name, game_dir.string(), looked));
}

Result<std::string> read_module_text(const ResolvedModule& module) {
  auto text = read_text_file(module.path);
  if (!text) return err(fmt::format("cannot read {}: {}", module.file, text.error()));
  return std::move(*text);
}

Result<LoadedModule> load_module(const fs::path& game_dir, std::string_view name, bool test_mode) {
  auto found = resolve_module(game_dir, name, kRequireKinds);
  if (!found) return err(found.error());
  auto text = read_module_text(*found);
  if (!text) return err(text.error());
  if (found->kind == ModuleKind::Lua) return LoadedModule{std::move(*found), std::move(*text)};
  auto lua = compile_teal_module(game_dir, *text, found->file, test_mode);
  if (!lua) return err(fmt::format("module '{}' does not compile: {}", name, lua.error()));
  return LoadedModule{std::move(*found), std::move(*lua)};
}

}  // namespace quarlo::script
