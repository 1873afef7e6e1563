#include "quarlo/net/protocol.h"

#include <algorithm>

namespace quarlo::net {

uint64_t fnv1a_piece(uint64_t h, std::span<const uint8_t> bytes) {
  for (uint8_t b : bytes) h = (h ^ b) * kFnvPrime;
  return (h ^ 0xFF) * kFnvPrime;
}

uint64_t fnv1a_piece(uint64_t h, std::string_view text) {
  return fnv1a_piece(h, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

uint64_t build_hash(const SchemaSet& schemas, std::span<const std::string> names, std::span<const TableDecl> tables) {
  std::vector<std::string> sorted(names.begin(), names.end());
  std::stable_sort(sorted.begin(), sorted.end());
  uint64_t h = fnv1a_piece(kFnvOffset, encode_schema_set(schemas));
  for (const std::string& n : sorted) h = fnv1a_piece(h, n);
  std::vector<const TableDecl*> decls;
  for (const TableDecl& t : tables) decls.push_back(&t);
  std::stable_sort(decls.begin(), decls.end(), [](const TableDecl* a, const TableDecl* b) { return a->name < b->name; });
  for (const TableDecl* t : decls) {
    Writer w;
    w.put_str("table:" + t->name);
    w.put_str(t->key);
    w.put_str(t->owner);
    w.put_str(t->schema);
    w.put_u8(static_cast<uint8_t>(t->owner_visible | t->owner_authority << 1 | t->snapshot << 2 | t->predict << 3));
    h = fnv1a_piece(h, w.bytes());
  }
  return h;
}

uint64_t protocol_hash(std::string_view game_name, uint64_t build) {
  uint64_t h = fnv1a_piece(kFnvOffset, kProtocolVersion);
  h = fnv1a_piece(h, game_name);
  Writer w;
  w.put_u64(build);
  return fnv1a_piece(h, w.bytes());
}

}  // namespace quarlo::net
