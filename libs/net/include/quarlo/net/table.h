// table.h: the state of one replicated table (items by key), and the operations that rebuild,
// change and compare it.
#pragma once

#include <algorithm>
#include <functional>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "quarlo/net/patch.h"

namespace quarlo::net {

// Items by key, ascending, in one vector: copying a table (every snapshot a peer is sent or a client
// keeps) is one allocation, not one per item. The operations are a map's; as in a vector, adding or
// removing an item moves the ones after it, so it invalidates references and iterators into the map.
class ItemMap {
 public:
  using key_type = ItemKey;
  using mapped_type = ItemFields;
  using value_type = std::pair<ItemKey, ItemFields>;
  using iterator = std::vector<value_type>::iterator;
  using const_iterator = std::vector<value_type>::const_iterator;

  ItemMap() = default;
  ItemMap(std::initializer_list<value_type> items) {
    for (const value_type& item : items) insert_or_assign(item.first, item.second);
  }

  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  void clear() { items_.clear(); }
  void reserve(size_t n) { items_.reserve(n); }
  size_t capacity() const { return items_.capacity(); }

  iterator lower_bound(const ItemKey& key) { return items_.begin() + index_of(key); }
  const_iterator lower_bound(const ItemKey& key) const { return items_.begin() + index_of(key); }
  iterator find(const ItemKey& key) {
    size_t at = index_of(key);
    return at != items_.size() && items_[at].first == key ? items_.begin() + at : items_.end();
  }
  const_iterator find(const ItemKey& key) const {
    size_t at = index_of(key);
    return at != items_.size() && items_[at].first == key ? items_.begin() + at : items_.end();
  }
  bool contains(const ItemKey& key) const { return find(key) != end(); }
  ItemFields& at(const ItemKey& key) {
    auto it = find(key);
    if (it == end()) throw std::out_of_range("ItemMap::at");
    return it->second;
  }
  const ItemFields& at(const ItemKey& key) const {
    auto it = find(key);
    if (it == end()) throw std::out_of_range("ItemMap::at");
    return it->second;
  }

  // The item under `key`, added empty if missing.
  ItemFields& operator[](const ItemKey& key) { return try_emplace(key).first->second; }
  ItemFields& operator[](ItemKey&& key) { return try_emplace(std::move(key)).first->second; }

  // Adds the item unless one is there; the iterator names the item under the key either way.
  template <class K, class... Args>
  std::pair<iterator, bool> try_emplace(K&& key, Args&&... fields) {
    size_t at = index_of(key);
    if (at != items_.size() && items_[at].first == key) return {items_.begin() + at, false};
    auto it = items_.emplace(items_.begin() + at, std::piecewise_construct, std::forward_as_tuple(std::forward<K>(key)),
                             std::forward_as_tuple(std::forward<Args>(fields)...));
    return {it, true};
  }
  template <class K, class F>
  std::pair<iterator, bool> emplace(K&& key, F&& fields) {
    return try_emplace(std::forward<K>(key), std::forward<F>(fields));
  }
  template <class K, class F>
  std::pair<iterator, bool> insert_or_assign(K&& key, F&& fields) {
    size_t at = index_of(key);
    if (at != items_.size() && items_[at].first == key) {
      items_[at].second = std::forward<F>(fields);
      return {items_.begin() + at, false};
    }
    auto it = items_.emplace(items_.begin() + at, std::forward<K>(key), std::forward<F>(fields));
    return {it, true};
  }

  size_t erase(const ItemKey& key) {
    auto it = find(key);
    if (it == end()) return 0;
    items_.erase(it);
    return 1;
  }
  iterator erase(const_iterator it) { return items_.erase(it); }
  // Removes every item the predicate accepts, keeping the others in key order.
  template <class Pred>
  friend size_t erase_if(ItemMap& map, Pred pred) {
    return std::erase_if(map.items_, pred);
  }

  friend bool operator==(const ItemMap&, const ItemMap&) = default;

 private:
  size_t index_of(const ItemKey& key) const {  // the first item not below `key`
    if (!items_.empty() && items_.back().first < key) return items_.size();  // keys often come in order
    auto it = std::lower_bound(items_.begin(), items_.end(), key,
                               [](const value_type& item, const ItemKey& k) { return item.first < k; });
    return static_cast<size_t>(it - items_.begin());
  }

  std::vector<value_type> items_;
};

// The heap memory an item (its key and its fields) holds beyond its entry in the table.
size_t item_heap_bytes(const ItemKey& key, const ItemFields& fields);

struct Table {
  ItemMap items;  // in key order

  // The heap memory the table holds: its entries and every item's (item_heap_bytes), shared records
  // counted in full.
  size_t heap_bytes() const;

  // Applies the operations in order; never fails.
  void apply(const std::vector<PatchOp>& ops);
  // Puts each of `written`'s items in (replacing the one of its key) and takes the `removed` keys out.
  // An item whose key is there is replaced where it stands; a few keys that come or go move the items
  // after them, and many are merged in one walk, so the cost follows the changes, not the table.
  void write_changes(Table written, std::vector<ItemKey> removed);
  // Reset, then one Upsert per item the filter accepts, in key order, fields in name order.
  std::vector<PatchOp> collect_items(const std::function<bool(const ItemKey&)>& filter) const;
  // The operations that turn `old_table` into `new_table` on a receiver holding `old_table`.
  static std::vector<PatchOp> diff(const Table& old_table, const Table& new_table);

  friend bool operator==(const Table&, const Table&) = default;
};

// The heap memory `tables` hold together: each one's entries, and every item's record once however
// many of them share it.
size_t distinct_heap_bytes(std::span<const Table* const> tables);

}  // namespace quarlo::net
