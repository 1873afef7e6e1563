// registry.cpp: ownership is read before the whole patch and after the whole patch, never per
// operation, so an item that moves between peers leaves one view and enters the other exactly once.
#include "registry.h"

namespace quarlo::net_plugin {

// Declaring a name again overwrites the declaration fields only: the entry's `state` and `seq`
// carry over, so items and numbering survive.
void declare_table(DeclaredTables& tables, const net::TableDecl& decl) {
  DeclaredTable& t = tables[decl.name];
  t.key = decl.key;
  t.owner = decl.owner;
  t.schema = decl.schema;
  t.owner_authority = decl.owner_authority;
  t.snapshot = decl.snapshot;
  t.predict = decl.predict;
  // Without an owner field no item has an owner, so honouring the flag would hide the whole table
  // from every peer.
  t.owner_visible = decl.owner_visible && !decl.owner.empty();
}

std::optional<uint32_t> item_owner(const DeclaredTable& table, const net::ItemFields& fields) {
  return item_owner(table.owner, fields);
}

std::optional<uint32_t> item_owner(std::string_view owner_field, const net::ItemFields& fields) {
  if (owner_field.empty()) return std::nullopt;
  const net::NetValue* v = fields.find(owner_field);
  if (!v) return std::nullopt;
  auto i = v->as_integer();
  // An id outside 0..4294967295 means no owner. Without the range check the cast would wrap, and
  // 4294967296 would pass for peer 0.
  if (!i || *i < 0 || *i > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(*i);
}

bool belongs_to(const DeclaredTable& table, const net::Table& state, const net::ItemKey& key, uint32_t peer) {
  auto it = state.items.find(key);
  // An item without an owner compares as an empty optional, which equals no peer id, not even 0.
  return it != state.items.end() && item_owner(table, it->second) == peer;
}

std::optional<std::pair<net::Table, uint64_t>> apply_table_patch(DeclaredTables& tables, std::string_view name,
                                                                 const std::vector<net::PatchOp>& ops) {
  auto it = tables.find(name);
  if (it == tables.end()) return std::nullopt;
  // Copied before the patch runs, because `filter_patch_for_peer` needs the old ownership beside
  // the new. An unknown table has returned by now with nothing changed.
  net::Table before = it->second.state;
  it->second.state.apply(ops);
  return std::pair{std::move(before), ++it->second.seq};
}

// Call it after `apply_table_patch`: `before` is the copy that returned, while `table.state` must
// already hold the patched items.
std::vector<net::PatchOp> filter_patch_for_peer(const DeclaredTable& table, const net::Table& before,
                                                const std::vector<net::PatchOp>& ops, uint32_t peer) {
  if (!table.owner_visible) return ops;
  std::vector<net::PatchOp> out;
  for (const net::PatchOp& op : ops) {
    switch (op.kind) {
      case net::PatchOp::Kind::Reset:
        out.push_back(op);
        break;
      case net::PatchOp::Kind::Upsert: {
        // If an item's owner goes from 3 to 5, peer 3 gets a remove, peer 5 an upsert, and other
        // peers nothing.
        bool was = belongs_to(table, before, op.key, peer);
        bool is = belongs_to(table, table.state, op.key, peer);
        if (was && is) {
          out.push_back(op);
        } else if (was) {
          out.push_back(net::PatchOp::remove(op.key));
        } else if (is) {
          // The peer's view lacked this item, so it gets all the current fields, not just those
          // `op` carries.
          net::FieldPairs fields;
          auto it = table.state.items.find(op.key);
          if (it != table.state.items.end()) fields.assign(it->second.begin(), it->second.end());
          out.push_back(net::PatchOp::upsert(op.key, std::move(fields)));
        }
        break;
      }
      case net::PatchOp::Kind::Remove:
        // Judged by the old ownership, since the patch has normally taken the item out of
        // `table.state`.
        if (belongs_to(table, before, op.key, peer)) out.push_back(op);
        break;
    }
  }
  return out;
}

std::vector<net::PatchOp> undo_refused_patch(const DeclaredTable& table, const std::vector<net::PatchOp>& ops,
                                             uint32_t peer) {
  net::Table truth;  // the items the patch names, as the server holds them and the peer may see them
  for (const net::PatchOp& op : ops) {
    if (op.kind == net::PatchOp::Kind::Reset) continue;
    auto it = table.state.items.find(op.key);
    if (it != table.state.items.end() && item_visible_to(table, op.key, peer))
      truth.items.try_emplace(it->first, it->second);
  }
  net::Table view = truth;  // the same items as the peer's own copy holds them after its patch
  for (const net::PatchOp& op : ops)
    if (op.kind != net::PatchOp::Kind::Reset) view.apply({op});
  // If the server holds 10 and the refused patch wrote 99, the diff puts 10 back. An item only the
  // patch created is absent from `truth`, so it is removed.
  return net::Table::diff(view, truth);
}

bool item_visible_to(const DeclaredTable& table, const net::ItemKey& key, uint32_t peer) {
  return !table.owner_visible || belongs_to(table, table.state, key, peer);
}

net::LayoutMap table_layouts(const DeclaredTables& tables, const net::SchemaSet& schemas) {
  net::LayoutMap out;
  for (const auto& [name, t] : tables) {
    const net::Schema* s = t.schema.empty() ? nullptr : schemas.get(t.schema);
    // A table with no schema, or one `schemas` does not know, still gets an entry, with a default
    // layout.
    out[name] = s ? net::SnapshotLayout::from_schema(*s) : net::SnapshotLayout{};
  }
  return out;
}

}  // namespace quarlo::net_plugin
