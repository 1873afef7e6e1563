// declarations.h: what an endpoint's script declared; it survives every role change.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "registry.h"
#include "quarlo/net/schema.h"

namespace quarlo::net_plugin {

struct RpcDecl {
  std::string schema;  // empty for none
  double rate = 10;    // calls a second per peer; the burst is twice that
};

struct RpcRegistry {
  net::SchemaSet schemas;
  std::map<std::string, RpcDecl, std::less<>> rpcs;

  void define_schema(net::Schema schema) { schemas.define(std::move(schema)); }
  void define_rpc(std::string name, std::string schema, double rate) { rpcs[std::move(name)] = RpcDecl{std::move(schema), rate}; }
};

// The declaration, or the text a refused call is answered with.
[[nodiscard]] Result<RpcDecl> check_rpc_call(const RpcRegistry& registry, std::string_view name,
                                             const net::NetValue& payload);

inline constexpr uint32_t kDefaultSnapshotBandwidth = 32768;  // bytes a second per peer

struct Declarations {
  std::string input_schema;                     // empty for none
  std::optional<uint32_t> snapshot_bandwidth;   // bytes a second; 0: no limit
  DeclaredTables tables;
  RpcRegistry registry;

  uint32_t bandwidth() const { return snapshot_bandwidth.value_or(kDefaultSnapshotBandwidth); }
  net::LayoutMap snapshot_layouts() const { return table_layouts(tables, registry.schemas); }
};

}  // namespace quarlo::net_plugin
