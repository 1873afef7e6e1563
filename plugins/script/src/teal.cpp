// teal.cpp: the resolver installed into the Teal compiler's driver, and the compiles the runtime asks for.
#include "teal.h"

#include <fmt/format.h>

#include "game_file_reads.h"
#include "modules.h"
#include "quarlo/teal/check_cache.h"
#include "quarlo/teal/teal_compiler.h"

namespace quarlo::script {
namespace {

Result<teal::TealModule> resolve_for_compiler(const std::filesystem::path& game_dir, std::string_view name) {
  auto found = resolve_module(game_dir, name, kCompilerKinds);
  if (!found) return err(found.error());
  auto text = read_module_text(*found);
  if (!text) return err(text.error());
  return teal::TealModule{found->file, std::move(*text), found->kind == ModuleKind::Lua};
}

std::vector<LoadError> as_load_errors(const teal::TealDiagnostics& diagnostics) {
  return std::vector<LoadError>(diagnostics.begin(), diagnostics.end());
}

// The entry file's text, or the one "cannot read {}: {}" error of the load.
Result<std::string, std::vector<LoadError>> read_entry(const ScriptConfig& config) {
  std::filesystem::path path = config.game_dir / config.entry;
  auto text = read_text_file(path);
  if (!text) {
    return err(std::vector<LoadError>{
        ScriptError{config.entry, 0, "", fmt::format("cannot read {}: {}", path.string(), text.error())}});
  }
  return std::move(*text);
}

}  // namespace

std::string_view api_declaration_text() {
  static const std::string text = [] {  // a function-local static: built once, under the runtime's guard
    std::string joined;
    for (const EmbeddedFile& f : api_declaration_files()) joined += f.text;
    return joined;
  }();
  return text;
}

void ensure_teal_resolver() {
  thread_local bool installed = false;  // per thread, as the compiler is
  if (installed) return;
  teal::set_teal_module_resolver(resolve_for_compiler);
  installed = true;
}

Result<std::string> compile_teal_module(const std::filesystem::path& game_dir, std::string_view source,
                                        std::string_view file, bool cached) {
  ensure_teal_resolver();
  auto lua = cached ? teal::cached_teal_compile(game_dir, file, source) : teal::with_teal_compile(game_dir, source, file);
  if (lua) return std::move(*lua);
  std::string joined;
  for (const teal::TealDiagnostic& d : lua.error()) joined += (joined.empty() ? "" : "; ") + teal::to_string(d);
  return err(std::move(joined));
}

Result<std::string, std::vector<LoadError>> compile_source(const ScriptConfig& config) {
  auto text = read_entry(config);
  if (!text) return err(std::move(text).error());
  if (config.entry.ends_with(".lua")) return std::move(*text);
  ensure_teal_resolver();
  auto checked = teal::with_teal_check(config.game_dir, *text, config.entry, api_declaration_text());
  if (!checked) return err(as_load_errors(checked.error()));
  auto lua = teal::with_teal_compile(config.game_dir, *text, config.entry);
  if (!lua) return err(as_load_errors(lua.error()));
  return std::move(*lua);
}

Result<std::string, std::vector<LoadError>> compile_source_cached(const ScriptConfig& config) {
  auto text = read_entry(config);
  if (!text) return err(std::move(text).error());
  ensure_teal_resolver();
  auto lua = teal::compile_entry_cached(config.game_dir, config.entry, *text, api_declaration_text());
  if (!lua) return err(as_load_errors(lua.error()));
  return std::move(*lua);
}

}  // namespace quarlo::script
