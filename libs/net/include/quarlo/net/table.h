// table.h: the state of one replicated table (items by key), and the operations that rebuild,
// change and compare it.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "quarlo/net/patch.h"

namespace quarlo::net {

struct Table {
  std::map<ItemKey, ItemFields> items;  // in key order

  // Applies the operations in order; never fails.
  void apply(const std::vector<PatchOp>& ops);
  // Reset, then one Upsert per item the filter accepts, in key order, fields in name order.
  std::vector<PatchOp> collect_items(const std::function<bool(const ItemKey&)>& filter) const;
  // The operations that turn `old_table` into `new_table` on a receiver holding `old_table`.
  static std::vector<PatchOp> diff(const Table& old_table, const Table& new_table);

  friend bool operator==(const Table&, const Table&) = default;
};

}  // namespace quarlo::net
