// protocol.h: the hashes that identify a build at admission: FNV-1a pieces, the build hash over the
// declared network vocabulary and the protocol hash a client sends in its Hello.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarlo/net/schema.h"

namespace quarlo::net {

constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;
// The session protocol's version, hashed into every Hello: a player speaking another one is refused as
// another build. 0.2.0: a patch says whether more of its server tick follow. 0.3.0: a snapshot comes in
// parts, each decodable alone, and an acknowledgement names the parts that arrived.
constexpr std::string_view kProtocolVersion = "0.3.0";

// One replicated table as declared: the fields the plugin binds it with.
struct TableDecl {
  std::string name;
  std::string key;               // the key field
  std::string owner;             // the owner field; empty for none
  bool owner_visible = false;    // items shown only to their owner (with an owner field)
  bool owner_authority = false;  // owners may patch their own items
  bool snapshot = false;         // a snapshot table rather than a reliable one
  std::string schema;            // the record schema; empty for none
  bool predict = false;          // owners predict their own items (a snapshot table with an owner field)
  friend bool operator==(const TableDecl&, const TableDecl&) = default;
};

// The hash so far continued over `bytes` and one 0xFF separator.
uint64_t fnv1a_piece(uint64_t h, std::span<const uint8_t> bytes);
uint64_t fnv1a_piece(uint64_t h, std::string_view text);

// The schemas (one piece), then each of `names` ("table:{}", "rpc:{}") sorted bytewise, then one
// piece per table declaration in name order binding its key, owner, schema and flags, so builds
// that bind a table differently never admit each other.
uint64_t build_hash(const SchemaSet& schemas, std::span<const std::string> names,
                    std::span<const TableDecl> tables = {});
uint64_t protocol_hash(std::string_view game_name, uint64_t build);

}  // namespace quarlo::net
