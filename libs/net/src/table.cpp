/*
 * Measures, patches and compares tables of items kept in key order. diff and collect_items turn
 * tables into lists of operations, and apply plays such a list back in order, with a Nil field
 * value standing for removal on both sides. write_changes takes whole records instead, replacing
 * those present and choosing between single moves and one rebuild for the rest. The byte counts
 * cover array capacity, text keys and field records.
 */
#include "quarlo/net/table.h"

#include <algorithm>
#include <unordered_set>

namespace quarlo::net {

size_t item_heap_bytes(const ItemKey& key, const ItemFields& fields) {
  const std::string* text = std::get_if<std::string>(&key.v);
  return (text ? heap_bytes(*text) : 0) + fields.heap_bytes();
}

size_t Table::heap_bytes() const {
  size_t bytes = items.capacity() * sizeof(ItemMap::value_type);
  for (const auto& [key, fields] : items) bytes += item_heap_bytes(key, fields);
  return bytes;
}

// Records are told apart by the address of their first entry, so one shared by several tables
// counts once. Empty records are skipped, while item arrays and text keys count for each table.
size_t distinct_heap_bytes(std::span<const Table* const> tables) {
  std::unordered_set<const void*> records;
  size_t bytes = 0;
  for (const Table* table : tables) {
    bytes += table->items.capacity() * sizeof(ItemMap::value_type);
    for (const auto& [key, fields] : table->items) {
      if (const std::string* text = std::get_if<std::string>(&key.v)) bytes += heap_bytes(*text);
      if (!fields.empty() && records.insert(fields.begin()).second) bytes += fields.heap_bytes();
    }
  }
  return bytes;
}

void Table::apply(const std::vector<PatchOp>& ops) {
  for (const PatchOp& op : ops) {
    switch (op.kind) {
      case PatchOp::Kind::Reset: items.clear(); break;
      case PatchOp::Kind::Remove: items.erase(op.key); break;
      case PatchOp::Kind::Upsert: {
        // Creates the item if it is missing, and the item stays even if the operation removes its
        // last field.
        ItemFields& item = items[op.key];
        for (const NetEntry& f : op.fields) {
          if (f.value.is_nil()) {
            item.erase(f.key);
          } else {
            item.set(f.key, f.value);
          }
        }
        break;
      }
    }
  }
}

void Table::write_changes(Table written, std::vector<ItemKey> removed) {
  constexpr size_t kMovesInPlace = 32;  // more keys coming or going than this rebuild the table once
  std::vector<ItemMap::value_type*> added;  // in key order, none of them present
  for (auto& item : written.items) {
    auto it = items.find(item.first);
    if (it != items.end()) it->second = std::move(item.second);
    else added.push_back(&item);
  }
  if (!std::is_sorted(removed.begin(), removed.end())) std::sort(removed.begin(), removed.end());
  // Overwrites are already done and move nothing, so only new and removed keys count: 30 new and 3
  // removed make 33 and lead to the rebuild.
  if (added.size() + removed.size() <= kMovesInPlace) {
    for (const ItemKey& key : removed) items.erase(key);
    for (ItemMap::value_type* item : added) items.insert_or_assign(std::move(item->first), std::move(item->second));
    return;
  }
  ItemMap out;
  out.reserve(items.size() + added.size());
  auto a = added.begin();
  auto r = removed.begin();
  for (auto& [key, fields] : items) {
    for (; a != added.end() && (*a)->first < key; ++a) out.insert_or_assign(std::move((*a)->first), std::move((*a)->second));
    while (r != removed.end() && *r < key) ++r;
    // Removed keys that the table lacks were passed over just above, so a match here means this
    // item is left out.
    if (r == removed.end() || !(*r == key)) out.insert_or_assign(key, std::move(fields));
  }
  for (; a != added.end(); ++a) out.insert_or_assign(std::move((*a)->first), std::move((*a)->second));
  items = std::move(out);
}

// The leading reset makes the list self-contained: applied to a table with other content, it
// leaves just the items the filter accepts.
std::vector<PatchOp> Table::collect_items(const std::function<bool(const ItemKey&)>& filter) const {
  std::vector<PatchOp> ops{PatchOp::reset()};
  for (const auto& [key, fields] : items) {
    if (!filter(key)) continue;
    ops.push_back(PatchOp::upsert(key, FieldPairs(fields.begin(), fields.end())));
  }
  return ops;
}

// Applying the result to old_table gives new_table's content. For old fields a 1, b 2 and new
// fields a 1, c 3, the item's upsert holds c 3 and b Nil.
std::vector<PatchOp> Table::diff(const Table& old_table, const Table& new_table) {
  std::vector<PatchOp> ops;
  for (const auto& [key, fields] : old_table.items) {
    if (!new_table.items.contains(key)) ops.push_back(PatchOp::remove(key));
  }
  for (const auto& [key, fields] : new_table.items) {
    auto old = old_table.items.find(key);
    if (old == old_table.items.end()) {
      ops.push_back(PatchOp::upsert(key, FieldPairs(fields.begin(), fields.end())));
      continue;
    }
    FieldPairs changed;
    for (const NetEntry& f : fields) {
      const NetValue* was = old->second.find(f.key);
      if (was == nullptr || !(*was == f.value)) changed.push_back(f);
    }
    for (const NetEntry& f : old->second) {
      if (!fields.contains(f.key)) changed.push_back({f.key, NetValue()});
    }
    if (!changed.empty()) ops.push_back(PatchOp::upsert(key, std::move(changed)));
  }
  return ops;
}

}  // namespace quarlo::net
