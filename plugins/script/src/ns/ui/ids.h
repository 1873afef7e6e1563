// ids.h: element identity of the script UI: seeded FNV-1a hashes, call sites, and the per-frame id
// tables that keep an element's id across frames and re-match moved elements after a hot reload.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "ns/ui/flat_table.h"

struct lua_State;

namespace quarlo::script::ui_ids {

uint64_t hash_bytes(uint64_t seed, std::string_view bytes);
uint64_t hash_u64(uint64_t seed, uint64_t v);

// The call site of the Lua function that called the current C function: its chunk source and line;
// 0 when no Lua caller is on the stack.
uint64_t call_site(lua_State* L);
uint64_t site_of(std::string_view source, uint64_t line);

struct ElementSignature {
  uint64_t parent = 0, kind = 0, label = 0;
  uint32_t occurrence = 0;
  friend bool operator==(const ElementSignature&, const ElementSignature&) = default;
};

struct PairKey {
  uint64_t a = 0, b = 0;
  friend bool operator==(const PairKey&, const PairKey&) = default;
};
struct TripleKey {
  uint64_t a = 0, b = 0, c = 0;
  friend bool operator==(const TripleKey&, const TripleKey&) = default;
};
struct KeyHash {
  size_t operator()(const PairKey& k) const { return k.a ^ (k.b * 0x9E3779B97F4A7C15ull); }
  size_t operator()(const TripleKey& k) const { return k.a ^ (k.b * 0x9E3779B97F4A7C15ull) ^ (k.c * 0xC2B2AE3D27D4EB4Full); }
  size_t operator()(const ElementSignature& s) const {
    return (*this)(TripleKey{s.parent, s.kind, s.label}) ^ (s.occurrence * 0x165667B19E3779F9ull);
  }
};

struct IdHash {
  size_t operator()(uint64_t id) const { return id; }
};

// The per-frame tables are flat, so a frame like the last allocates nothing.
struct ElementIds {
  FlatMap<PairKey, uint32_t, KeyHash> site_counts;
  FlatMap<TripleKey, uint32_t, KeyHash> signature_counts;
  FlatMap<PairKey, uint32_t, KeyHash> key_counts;  // (parent, raw keyed id): repeats of one key
  FlatSet<uint64_t, IdHash> used, prev_used;
  FlatMap<ElementSignature, uint64_t, KeyHash> signatures, prev_signatures;
  std::unordered_map<uint64_t, uint64_t> remap;
  std::unordered_set<uint64_t> logged_keys;  // keys repeated under one parent, logged once each
  bool reloaded = false;

  uint64_t resolve(uint64_t parent, uint64_t site, std::string_view kind, std::string_view label,
                   std::optional<std::string_view> key);
  void begin_frame();
  void end_frame() { reloaded = false; }
  void mark_reloaded() { reloaded = true; }
  uint64_t used_count() const { return used.size(); }
};

}  // namespace quarlo::script::ui_ids
