// registry.h: the replicated tables an endpoint declared, with the server's live copy of each, and
// the cut of a patch to what one peer may see.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quarlo/net/protocol.h"
#include "quarlo/net/snapshot.h"
#include "quarlo/net/table.h"

namespace quarlo::net_plugin {

struct DeclaredTable {
  std::string key, owner, schema;  // owner, schema: empty for none
  uint64_t seq = 0;                // the last patch applied
  net::Table state;                // live items
  bool owner_visible = false;      // only with an owner field
  bool owner_authority = false;
  bool snapshot = false;
  bool predict = false;  // owners predict their items
};

using DeclaredTables = std::map<std::string, DeclaredTable, std::less<>>;

void declare_table(DeclaredTables& tables, const net::TableDecl& decl);
// The item's owner field read as a peer id, when it is one.
std::optional<uint32_t> item_owner(const DeclaredTable& table, const net::ItemFields& fields);
std::optional<uint32_t> item_owner(std::string_view owner_field, const net::ItemFields& fields);
bool belongs_to(const DeclaredTable& table, const net::Table& state, const net::ItemKey& key, uint32_t peer);
// None for an undeclared table; else the state before the patch and the new seq.
std::optional<std::pair<net::Table, uint64_t>> apply_table_patch(DeclaredTables& tables, std::string_view name,
                                                                 const std::vector<net::PatchOp>& ops);
std::vector<net::PatchOp> filter_patch_for_peer(const DeclaredTable& table, const net::Table& before,
                                                const std::vector<net::PatchOp>& ops, uint32_t peer);
// What takes a peer's copy of the items its refused patch named, as that patch left them, back to the
// server's (the items it may see; one it made up is removed).
std::vector<net::PatchOp> undo_refused_patch(const DeclaredTable& table, const std::vector<net::PatchOp>& ops,
                                             uint32_t peer);
bool item_visible_to(const DeclaredTable& table, const net::ItemKey& key, uint32_t peer);
net::LayoutMap table_layouts(const DeclaredTables& tables, const net::SchemaSet& schemas);

}  // namespace quarlo::net_plugin
