// snapshot_changes.cpp: a written item whose key the table holds is replaced where it is; a few new or
// removed keys move the items after them, and many are merged in one walk over the table.
#include "quarlo/net/snapshot_changes.h"

#include <algorithm>

namespace quarlo::net {
namespace {

constexpr size_t kMovesInPlace = 32;  // more added or removed keys than this rebuild the table once

// The table with `added` (key order, none of them present) in and `removed` (key order) out.
void merge(TickedTable& t, std::vector<const SnapshotItem*>& added, const std::vector<ItemKey>& removed) {
  TickedTable out;
  out.table.items.reserve(t.table.items.size() + added.size());
  out.ticks.reserve(t.table.items.size() + added.size());
  auto a = added.begin();
  auto r = removed.begin();
  size_t i = 0;
  auto put_added = [&] {
    out.table.items.insert_or_assign((*a)->key, (*a)->fields);  // keys come in order: at the end
    out.ticks.push_back((*a)->tick);
    ++a;
  };
  for (auto& [key, fields] : t.table.items) {
    while (a != added.end() && (*a)->key < key) put_added();
    while (r != removed.end() && *r < key) ++r;
    if (r == removed.end() || !(*r == key)) {
      out.table.items.insert_or_assign(key, std::move(fields));
      out.ticks.push_back(t.ticks[i]);
    }
    ++i;
  }
  while (a != added.end()) put_added();
  t = std::move(out);
}

}  // namespace

void apply_table_changes(TickedTable& t, const ItemChanges& changes) {
  t.ticks.resize(t.table.items.size(), 0);
  std::vector<const SnapshotItem*> added;
  for (const SnapshotItem& item : changes.written) {
    auto it = t.table.items.find(item.key);
    if (it == t.table.items.end()) {
      added.push_back(&item);
      continue;
    }
    it->second = item.fields;
    t.ticks[static_cast<size_t>(it - t.table.items.begin())] = item.tick;
  }
  auto by_key = [](const SnapshotItem* a, const SnapshotItem* b) { return a->key < b->key; };
  if (!std::is_sorted(added.begin(), added.end(), by_key)) std::sort(added.begin(), added.end(), by_key);
  std::vector<ItemKey> removed = changes.removed;
  if (!std::is_sorted(removed.begin(), removed.end())) std::sort(removed.begin(), removed.end());
  if (added.size() + removed.size() > kMovesInPlace) return merge(t, added, removed);
  for (const ItemKey& key : removed) {
    auto it = t.table.items.find(key);
    if (it == t.table.items.end()) continue;
    t.ticks.erase(t.ticks.begin() + (it - t.table.items.begin()));
    t.table.items.erase(it);
  }
  for (const SnapshotItem* item : added) {
    auto at = t.table.items.insert_or_assign(item->key, item->fields).first;
    t.ticks.insert(t.ticks.begin() + (at - t.table.items.begin()), item->tick);
  }
}

void apply_snapshot_changes(TickedTables& tables, const notice::Snapshot& notice) {
  if (notice.whole) tables.clear();
  std::erase_if(tables, [&](const auto& t) -> bool { return !notice.tables.contains(t.first); });
  for (const auto& [name, changes] : notice.tables) apply_table_changes(tables[name], changes);
}

}  // namespace quarlo::net
