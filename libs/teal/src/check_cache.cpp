// The check and compile caches. An entry keeps only the names of the modules its run resolved; a
// lookup resolves them again in the game directory and hashes the texts found now together with the
// declarations and the source, so any change to an input (a module edited, created or removed)
// changes the hash and the entry is ignored until the next store replaces it.
#include "quarlo/teal/check_cache.h"

#include "quarlo/core/siphash.h"
#include "thread_slots.h"

namespace quarlo::teal {
namespace {

thread_local CheckCache t_check_cache;    // passed checks; used by cached_teal_check on this thread
thread_local CheckCache t_compile_cache;  // compiled modules; used by cached_teal_compile on this thread

void feed(SipHash13& h, std::string_view text) {
  static constexpr unsigned char kEnd = 0xff;
  h.update(text);
  h.update(&kEnd, 1);
}

std::pair<std::string, std::string> index_of(const std::filesystem::path& game_dir, std::string_view file_name) {
  return {game_dir.string(), std::string(file_name)};
}

}  // namespace

uint64_t hash_check_inputs(std::string_view declarations, std::string_view source,
                           const std::vector<Dependency>& dependencies) {
  SipHash13 h;
  feed(h, declarations);
  feed(h, source);
  for (const Dependency& d : dependencies) {
    feed(h, d.name);
    feed(h, d.file);
    feed(h, d.text);
  }
  return h.finish();
}

std::optional<std::string> check_cache_lookup(const CheckCache& cache, const std::filesystem::path& game_dir,
                                              std::string_view file_name, std::string_view declarations,
                                              std::string_view source) {
  auto it = cache.entries.find(index_of(game_dir, file_name));
  if (it == cache.entries.end()) return std::nullopt;
  std::vector<Dependency> now;
  now.reserve(it->second.dependency_names.size());
  for (const std::string& name : it->second.dependency_names) now.push_back(resolve_dependency(game_dir, name));
  if (hash_check_inputs(declarations, source, now) != it->second.hash) return std::nullopt;
  return it->second.text;
}

void check_cache_store(CheckCache& cache, const std::filesystem::path& game_dir, std::string_view file_name,
                       std::string_view declarations, std::string_view source,
                       const std::vector<Dependency>& dependencies, std::string text) {
  CacheEntry e;
  e.hash = hash_check_inputs(declarations, source, dependencies);
  e.dependency_names.reserve(dependencies.size());
  for (const Dependency& d : dependencies) e.dependency_names.push_back(d.name);
  e.text = std::move(text);
  cache.entries[index_of(game_dir, file_name)] = std::move(e);
}

CheckCache& thread_check_cache() { return t_check_cache; }
CheckCache& thread_compile_cache() { return t_compile_cache; }

Result<std::string, TealDiagnostics> cached_teal_compile(const std::filesystem::path& game_dir,
                                                         std::string_view file_name, std::string_view source) {
  if (auto hit = check_cache_lookup(t_compile_cache, game_dir, file_name, "", source)) return std::move(*hit);
  begin_dependency_recording();
  auto code = with_teal_compile(game_dir, source, file_name);
  std::vector<Dependency> deps = take_dependencies();
  if (!code) return err(std::move(code.error()));
  check_cache_store(t_compile_cache, game_dir, file_name, "", source, deps, *code);
  return std::move(*code);
}

Result<void, TealDiagnostics> cached_teal_check(const std::filesystem::path& game_dir, std::string_view file_name,
                                                std::string_view source, std::string_view declarations) {
  if (check_cache_lookup(t_check_cache, game_dir, file_name, declarations, source)) return {};
  begin_dependency_recording();
  auto checked = with_teal_check(game_dir, source, file_name, declarations);
  std::vector<Dependency> deps = take_dependencies();
  if (!checked) return err(std::move(checked.error()));
  check_cache_store(t_check_cache, game_dir, file_name, declarations, source, deps, "");
  return {};
}

Result<std::string, TealDiagnostics> compile_entry_cached(const std::filesystem::path& game_dir,
                                                          std::string_view entry_name, std::string_view source,
                                                          std::string_view declarations) {
  if (entry_name.ends_with(".lua")) return std::string(source);
  if (auto checked = cached_teal_check(game_dir, entry_name, source, declarations); !checked) {
    return err(std::move(checked.error()));
  }
  return cached_teal_compile(game_dir, entry_name, source);
}

}  // namespace quarlo::teal
