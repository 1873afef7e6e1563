// ids.cpp: element ids. An unkeyed element is the n-th drawn from its line under its parent; a keyed one
// is named by its key alone, and a key repeated under one parent gives its later uses their own ids.
#include "ids.h"

#include <lua.hpp>

#include "quarlo/log/log.h"

namespace quarlo::script::ui_ids {

uint64_t hash_bytes(uint64_t seed, std::string_view bytes) {
  uint64_t h = seed ^ 0xCBF29CE484222325ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001B3ull;
  }
  return h == 0 ? 1 : h;
}

uint64_t hash_u64(uint64_t seed, uint64_t v) {
  char b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return hash_bytes(seed, {b, 8});
}

uint64_t site_of(std::string_view source, uint64_t line) { return hash_u64(hash_bytes(0, source), line); }

uint64_t call_site(lua_State* L) {
  lua_Debug ar;
  if (lua_getstack(L, 1, &ar) == 0 || lua_getinfo(L, "Sl", &ar) == 0) return 0;
  std::string_view source = ar.source ? std::string_view(ar.source, ar.srclen) : std::string_view{};
  uint64_t line = ar.currentline > 0 ? static_cast<uint64_t>(ar.currentline) : 0;
  return site_of(source, line);
}

uint64_t ElementIds::resolve(uint64_t parent, uint64_t site, std::string_view kind, std::string_view label,
                             std::optional<std::string_view> key) {
  uint64_t scoped = hash_u64(parent, site);
  uint64_t raw;
  if (key) {
    raw = hash_bytes(hash_u64(scoped, 1), *key);
    uint32_t seen = ++key_counts[PairKey{parent, raw}];
    if (seen > 1) {
      if (logged_keys.insert(raw).second) {
        QLOG(Warn, "script", "[script] quarlo.ui: key \"{}\" is used more than once under one parent", *key);
      }
      raw = hash_u64(raw, seen);
    }
  } else {
    uint32_t n = ++site_counts[PairKey{parent, site}];
    raw = hash_u64(scoped, n);
  }
  uint64_t k = hash_bytes(0, kind);
  uint64_t l = key ? hash_bytes(hash_bytes(0, label), *key) : hash_bytes(0, label);
  uint32_t m = ++signature_counts[TripleKey{parent, k, l}];
  ElementSignature signature{parent, k, l, m};
  auto mapped = remap.find(raw);
  uint64_t id = mapped != remap.end() ? mapped->second : raw;
  if (reloaded && !prev_used.contains(id)) {
    auto old = prev_signatures.find(signature);
    if (old != prev_signatures.end() && !used.contains(old->second)) {
      remap[raw] = old->second;
      id = old->second;
    }
  }
  used.insert(id);
  signatures[signature] = id;
  return id;
}

void ElementIds::begin_frame() {
  site_counts.clear();
  signature_counts.clear();
  key_counts.clear();
  std::swap(used, prev_used);
  used.clear();
  std::swap(signatures, prev_signatures);
  signatures.clear();
}

}  // namespace quarlo::script::ui_ids
