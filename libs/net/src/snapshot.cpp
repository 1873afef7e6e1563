// Snapshot bodies are deltas: with a base, unchanged tables, items and fields are left out; inside an
// item, fields the table's schema declares (the first 64 of its layout) travel in compact form, picked
// out by a bit mask, and every other changed field by name. A removed field is an extra holding Nil.
#include "quarlo/net/snapshot.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace quarlo::net {
namespace {

// A table without a layout gets one shared empty layout. With no declared fields, its changed
// fields are sent by name under a mask of 0, and decode_on rejects a mask other than 0 for it.
const SnapshotLayout& layout_for(const LayoutMap& layouts, std::string_view name) {
  static const SnapshotLayout empty;
  auto it = layouts.find(name);
  return it == layouts.end() ? empty : it->second;
}

// The position found here is what travels for an enum value, so both ends need the same names in
// the same order. If a name is listed twice, the first position wins.
std::optional<size_t> enum_index(const std::string& s, const FieldType& type) {
  for (size_t i = 0; i < type.names.size(); ++i) {
    if (type.names[i] == s) return i;
  }
  return std::nullopt;
}

// Writes the whole item, each field by name, without mask or base. decode_table_state reads this
// form, so the two have to change together.
void write_items(Writer& w, const ItemKey& key, const ItemFields& fields) {
  encode_item_key(key, w);
  w.put_varint(fields.size());
  for (const NetEntry& f : fields) {
    w.put_str(f.key);
    encode_value(f.value, w);
  }
}

}  // namespace

// A field's position in this list is its bit number in the mask, and type_of does a binary search
// on it, so the order has to be by name and the same on both ends. Fields past kCompactFields are
// kept too, because quantize_item needs their types.
SnapshotLayout SnapshotLayout::from_schema(const Schema& schema) {
  SnapshotLayout out;
  out.fields.assign(schema.fields.begin(), schema.fields.end());
  return out;
}

// number is written only on a match and otherwise stays as the caller set it.
const FieldType* SnapshotLayout::type_of(std::string_view name, size_t* number) const {
  auto it = std::lower_bound(fields.begin(), fields.end(), name,
                             [](const auto& f, std::string_view n) { return std::string_view(f.first) < n; });
  if (it == fields.end() || it->first != name) return nullptr;
  if (number) *number = static_cast<size_t>(it - fields.begin());
  return &it->second;
}

// Turns x into a count of steps from lo: with lo 1 and step 0.25, 1.5 gives 2. NaN, infinity and
// counts of 9e15 or more in size give no result. That limit lies just under 2^53, up to which a
// double holds whole numbers exactly, and it has to be tested before the cast, which is undefined
// for a value out of range.
std::optional<int64_t> quantize_num(double x, double lo, double step) {
  double d = std::round((x - lo) / step);
  if (!std::isfinite(d) || std::fabs(d) >= 9e15) return std::nullopt;
  return static_cast<int64_t>(d);
}

// This is the gate for encode_compact_field, which dereferences the value without checking its
// kind. A value that fails here, such as text in an Int field, is still sent, but by name.
bool fits_compact(const NetValue& value, const FieldType& type) {
  switch (type.kind) {
    case FieldType::Kind::Bool: return value.as_bool() != nullptr;
    case FieldType::Kind::Int: return value.as_int() != nullptr;
    case FieldType::Kind::Num: {
      const double* x = value.as_num();
      if (!x) return false;
      auto q = quantize_num(*x, type.lo, type.step);
      // Rounding must lose nothing: with lo 0 and step 0.5, 1.5 and 1.6 both become step 3, so at
      // most one of them can come back unchanged, and the other has to travel by name.
      return q && dequantize_num(*q, type.lo, type.step) == *x;
    }
    case FieldType::Kind::Str: return value.as_str() != nullptr;
    case FieldType::Kind::Enum: return value.as_str() && enum_index(*value.as_str(), type);
    case FieldType::Kind::List:
    case FieldType::Kind::Ref: return !value.is_nil();
  }
  return false;
}

// Expects that fits_compact accepted this value for this type; then the pointers are set and
// neither fallback to 0 is used. The reader learns the kind from its own layout, so both ends need
// the same one.
void encode_compact_field(Writer& w, const NetValue& value, const FieldType& type) {
  switch (type.kind) {
    case FieldType::Kind::Bool: w.put_bool(*value.as_bool()); break;
    case FieldType::Kind::Int: w.put_zigzag(*value.as_int()); break;
    case FieldType::Kind::Num: w.put_zigzag(quantize_num(*value.as_num(), type.lo, type.step).value_or(0)); break;
    case FieldType::Kind::Str: w.put_str(*value.as_str()); break;
    case FieldType::Kind::Enum: w.put_varint(enum_index(*value.as_str(), type).value_or(0)); break;
    case FieldType::Kind::List:
    case FieldType::Kind::Ref: encode_value(value, w); break;
  }
}

Decoded<NetValue> decode_compact_field(Reader& r, const FieldType& type) {
  switch (type.kind) {
    case FieldType::Kind::Bool: {
      NET_TRY(b, r.get_bool());
      return NetValue(b);
    }
    case FieldType::Kind::Int: {
      NET_TRY(i, r.get_zigzag());
      return NetValue(i);
    }
    case FieldType::Kind::Num: {
      NET_TRY(q, r.get_zigzag());
      return NetValue(dequantize_num(q, type.lo, type.step));
    }
    case FieldType::Kind::Str: {
      NET_TRY(s, r.get_str());
      return NetValue(std::move(s));
    }
    case FieldType::Kind::Enum: {
      NET_TRY(i, r.get_varint());
      // With three names, 0 to 2 are accepted and 3 is an error, which keeps the index from
      // reading past the list.
      if (i >= type.names.size()) return codec_err("enum index");
      return NetValue(type.names[i]);
    }
    case FieldType::Kind::List:
    case FieldType::Kind::Ref: return decode_value(r, 0);
  }
  return codec_err("type tag");
}

// Writes the key, the mask, the compact values in bit order, then the extras. A null base means a
// new item, so all its fields are written. For a layout of hp (Int) and name (Str), going from hp
// 5 and name "a" to hp 7 alone gives mask 1, the value 7 and one extra, name holding Nil.
void encode_item_delta(Writer& w, const ItemKey& key, const ItemFields& fields, const ItemFields* base,
                       const SnapshotLayout& layout) {
  encode_item_key(key, w);
  uint64_t mask = 0;
  const NetValue* compact[kCompactFields] = {};
  std::vector<const NetEntry*> extras;
  std::vector<const NetEntry*> removed;
  // The fields, the base's fields and the layout are all in name order: one walk over the three.
  const NetEntry* was = base ? base->begin() : nullptr;
  const NetEntry* was_end = base ? base->end() : nullptr;
  auto type = layout.fields.begin();
  const auto type_end = layout.fields.end();
  for (const NetEntry& f : fields) {
    // Base fields that sort before the current one have no counterpart in the item, so they count
    // as removed. The cursor never goes back, which is why both records must be in name order.
    for (; was != was_end && text_less(was->key, f.key); ++was) removed.push_back(was);
    if (was != was_end && same_text(was->key, f.key)) {
      bool unchanged = was->value == f.value;
      ++was;
      // Leaving the field out makes the decoder keep the base's value. The layout cursor stays put
      // here and catches up at the next changed field.
      if (unchanged) continue;
    }
    while (type != type_end && text_less(type->first, f.key)) ++type;
    const size_t i = static_cast<size_t>(type - layout.fields.begin());
    if (type != type_end && i < kCompactFields && same_text(type->first, f.key) && fits_compact(f.value, type->second)) {
      mask |= uint64_t{1} << i;
      compact[i] = &f.value;
    } else {
      extras.push_back(&f);
    }
  }
  for (; was != was_end; ++was) removed.push_back(was);
  w.put_varint(mask);
  // Stops after the highest set bit: mask 5 is walked for bits 0, 1 and 2, then 5 >> 3 ends the
  // loop. The bound on i is tested first because shifting a 64-bit value by 64 is undefined.
  for (size_t i = 0; i < kCompactFields && mask >> i; ++i) {
    if (mask >> i & 1) encode_compact_field(w, *compact[i], layout.fields[i].second);
  }
  // One count covers changed and removed fields, since the reader tells them apart by the Nil
  // value alone.
  w.put_varint(extras.size() + removed.size());
  for (const NetEntry* e : extras) {
    w.put_str(e->key);
    encode_value(e->value, w);
  }
  for (const NetEntry* e : removed) {
    w.put_str(e->key);
    encode_value(NetValue(), w);  // a removed field travels as an extra holding Nil
  }
}

// Gets the exact size by encoding the item into a throwaway writer, so a call costs as much as the
// encoding itself.
size_t encoded_item_size(const ItemKey& key, const ItemFields& fields, const ItemFields* base,
                         const SnapshotLayout& layout) {
  Writer scratch;
  encode_item_delta(scratch, key, fields, base, layout);
  return scratch.size();
}

namespace {

// What a table's delta carries: the base's items missing from the current table, and the current items
// that are new (no base fields) or differ from the base's, each in key order. One walk over both tables,
// which are kept in key order.
struct TableChanges {
  // These pointers borrow from the two tables compared, so neither table may change or go away
  // while they are in use.
  struct Changed {
    const ItemKey* key;
    const ItemFields* fields;
    const ItemFields* was;
  };
  std::vector<const ItemKey*> removed;
  std::vector<Changed> changed;
  bool empty() const { return removed.empty() && changed.empty(); }
};

// With base keys 1, 2 and 4 and current keys 2 and 3, where 2 is equal in both, removed gets 1 and
// 4, and changed gets 3 with a null was.
TableChanges table_changes(const Table* base, const Table& current) {
  static const Table none;  // without a base every item is new
  TableChanges out;
  // Both choices are const Table lvalues, so the expression picks a table without copying it, and
  // b and b_end belong to the same container.
  auto b = (base ? *base : none).items.begin();
  const auto b_end = (base ? *base : none).items.end();
  for (const auto& [key, fields] : current.items) {
    for (; b != b_end && b->first < key; ++b) out.removed.push_back(&b->first);
    if (b != b_end && b->first == key) {
      if (!(b->second == fields)) out.changed.push_back({&key, &fields, &b->second});
      ++b;
    } else {
      out.changed.push_back({&key, &fields, nullptr});
    }
  }
  for (; b != b_end; ++b) out.removed.push_back(&b->first);
  return out;
}

void write_table_delta(Writer& w, std::string_view name, const TableChanges& changes, const SnapshotLayout& layout) {
  w.put_str(name);
  w.put_varint(changes.removed.size());
  for (const ItemKey* k : changes.removed) encode_item_key(*k, w);
  w.put_varint(changes.changed.size());
  for (const TableChanges::Changed& c : changes.changed) encode_item_delta(w, *c.key, *c.fields, c.was, layout);
}

}  // namespace

// Writes the table even when nothing changed, as its name and two zero counts; leaving such a
// table out is up to the caller.
void encode_table_delta(Writer& w, std::string_view name, const Table* base, const Table& current,
                        const SnapshotLayout& layout) {
  write_table_delta(w, name, table_changes(base, current), layout);
}

std::vector<uint8_t> encode_snapshot(const SnapshotState* base, const SnapshotState& current, const LayoutMap& layouts) {
  static const Table empty;
  std::vector<std::string_view> names;
  for (const auto& [name, table] : current) names.push_back(name);
  // A table gone from the current state still has to be named: it is compared with an empty table
  // below, and its base items go out as removed.
  if (base) {
    for (const auto& [name, table] : *base) {
      if (!current.contains(name)) names.push_back(name);
    }
  }
  // Against a base, a table with no changes (equal to the base's) is left out.
  std::vector<std::pair<std::string_view, TableChanges>> deltas;
  for (std::string_view name : names) {
    auto cur = current.find(name);
    const Table& table = cur == current.end() ? empty : cur->second;
    const Table* was = nullptr;
    if (base) {
      auto it = base->find(name);
      was = it == base->end() ? &empty : &it->second;
    }
    TableChanges changes = table_changes(was, table);
    // Without a base nothing is skipped, so an empty table still sends its name. The table count
    // is written ahead of the tables, which is why the deltas are gathered first.
    if (base && changes.empty()) continue;
    deltas.emplace_back(name, std::move(changes));
  }
  Writer w;
  w.put_varint(deltas.size());
  for (const auto& [name, changes] : deltas) write_table_delta(w, name, changes, layout_for(layouts, name));
  return w.take_bytes();
}

// Works from the caller's keys instead of comparing tables, so an item that changed but is missing
// from keys is not sent. A key listed as written is sent even if its fields equal the base's, with
// mask 0 and no extras.
std::vector<uint8_t> encode_snapshot_keys(const SnapshotState* base, const SnapshotState& sent, const DeltaKeys& keys,
                                          const LayoutMap& layouts) {
  static const Table empty;
  static const TableKeys none;
  std::vector<std::string_view> names;
  for (const auto& [name, table] : sent) {
    auto k = keys.find(name);
    bool named = k != keys.end() && !(k->second.written.empty() && k->second.removed.empty());
    // Against a base, a table is listed if keys names something in it or if the base lacks it, so
    // a new table arrives even when empty.
    if (!base || named || !base->contains(name)) names.push_back(name);
  }
  for (const auto& [name, k] : keys) {
    if (!sent.contains(name) && !(k.written.empty() && k.removed.empty())) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  Writer w;
  w.put_varint(names.size());
  for (std::string_view name : names) {
    auto k = keys.find(name);
    const TableKeys& named = k == keys.end() ? none : k->second;
    auto cur = sent.find(name);
    const Table& table = cur == sent.end() ? empty : cur->second;
    const Table* was = nullptr;
    if (base) {
      auto it = base->find(name);
      if (it != base->end()) was = &it->second;
    }
    const SnapshotLayout& layout = layout_for(layouts, name);
    w.put_str(name);
    w.put_varint(named.removed.size());
    for (const ItemKey& key : named.removed) encode_item_key(key, w);
    w.put_varint(named.written.size());
    for (const ItemKey& key : named.written) {
      const ItemFields* before = nullptr;
      if (was) {
        auto it = was->items.find(key);
        if (it != was->items.end()) before = &it->second;
      }
      auto it = table.items.find(key);
      static const ItemFields no_fields;
      // A written key that the table does not hold is encoded with no fields: the base's fields
      // for it go out as removed, and the reader keeps an item without fields.
      encode_item_delta(w, key, it == table.items.end() ? no_fields : it->second, before, layout);
    }
  }
  return w.take_bytes();
}

// An item equal to its predecessor takes over the predecessor's record and counts in full but not
// in own. If the item array takes 100 bytes and two items take 40 and 60, the first unchanged,
// full is 200 and own is 160.
StateBytes share_unchanged_items(Table& table, const Table* before) {
  const size_t entries = table.items.capacity() * sizeof(ItemMap::value_type);
  StateBytes out{entries, entries};
  auto b = before ? before->items.begin() : ItemMap::const_iterator{};
  for (auto& [key, fields] : table.items) {
    const size_t bytes = item_heap_bytes(key, fields);
    out.full += bytes;
    if (before) {
      while (b != before->items.end() && b->first < key) ++b;
      if (b != before->items.end() && b->first == key && (fields.shares_entries_with(b->second) || fields == b->second)) {
        fields = b->second;
        continue;
      }
    }
    out.own += bytes;
  }
  return out;
}

// Finds how many of the oldest states to drop so that the rest fit the limit. The oldest one left
// counts in full, since no earlier state remains to share with; later ones count what they own.
// With five states of full 100 and own 10, keep 2 and a limit of 125, the costs tried are 140, 130
// and 120, so the result is 2.
size_t states_to_drop(std::span<const StateBytes> states, size_t keep, size_t floor) {
  const size_t n = states.size();
  // An empty span also returns here, so states.back() has an element and n - keep cannot wrap.
  if (n <= keep) return 0;
  const double limit = std::max(kKeptStateCopies * static_cast<double>(states.back().full), static_cast<double>(floor));
  for (size_t drop = 0; drop < n - keep; ++drop) {
    double cost = static_cast<double>(states[drop].full);
    for (size_t i = drop + 1; i < n; ++i) cost += static_cast<double>(states[i].own);
    if (cost <= limit) return drop;
  }
  // keep outranks the limit: the last keep states stay even if they cost more.
  return n - keep;
}

namespace {

// With `sparse`, the state holds only the items the delta writes (each on the base's item of its key)
// and every table it names; otherwise it is the whole base with the delta applied.
Decoded<SnapshotState> decode_on(const SnapshotState* base, std::span<const uint8_t> body, const LayoutMap& layouts,
                                 DeltaKeys* keys, bool sparse) {
  // Decoding works on its own state, so an error part way leaves the caller's base as it was,
  // though keys may by then hold part of the delta.
  SnapshotState state = base && !sparse ? *base : SnapshotState{};
  if (keys) keys->clear();
  Reader r(body);
  NET_TRY(tables, r.get_count());
  for (size_t t = 0; t < tables; ++t) {
    NET_TRY(name, r.get_str());
    const SnapshotLayout& layout = layout_for(layouts, name);
    Table& table = state[name];
    const Table* base_table = nullptr;
    if (sparse && base) {
      auto b = base->find(name);
      if (b != base->end()) base_table = &b->second;
    }
    TableKeys* named = keys ? &(*keys)[name] : nullptr;
    NET_TRY(removed, r.get_count());
    for (size_t i = 0; i < removed; ++i) {
      NET_TRY(key, decode_item_key(r));
      table.items.erase(key);
      if (named) named->removed.push_back(std::move(key));
    }
    NET_TRY(changed, r.get_count());
    for (size_t i = 0; i < changed; ++i) {
      NET_TRY(key, decode_item_key(r));
      if (named) named->written.push_back(key);
      auto [slot, added] = table.items.try_emplace(std::move(key));
      // In sparse mode a fresh slot starts from the base's item, because the delta leaves out the
      // unchanged fields. A key that comes twice finds its slot taken and builds on the earlier
      // write.
      if (added && base_table)
        if (auto b = base_table->items.find(slot->first); b != base_table->items.end()) slot->second = b->second;
      ItemFields& item = slot->second;
      NET_TRY(mask, r.get_varint());
      size_t walk = std::min(layout.fields.size(), kCompactFields);
      if (mask != 0) {
        // The compact fields and the item's other fields are both in name order: merged into a new
        // record, rather than the item copied and each field looked up and replaced.
        const ItemFields& was = item;
        ItemFields merged;
        merged.reserve(was.size() + static_cast<size_t>(std::popcount(mask)));
        const NetEntry* e = was.begin();
        const NetEntry* const e_end = was.end();
        auto keep = [&](const NetEntry& entry) {
          if (!merged.append_last(entry.key, [&] { return entry.value; })) {
            merged.set(std::string_view(entry.key), entry.value);
          }
        };
        // With layout b, c, an item holding a, c, d and mask 3, a is kept, b is read and added, c
        // is read in place of the old one, and d follows after the loop. Values have to be read in
        // rising bit order, as they were written.
        for (size_t f = 0; f < walk; ++f) {
          if (!(mask >> f & 1)) continue;
          const std::string& name = layout.fields[f].first;
          for (; e != e_end && text_less(e->key, name); ++e) keep(*e);
          if (e != e_end && same_text(e->key, name)) ++e;
          NET_TRY(value, decode_compact_field(r, layout.fields[f].second));
          if (!merged.append_last(name, [&] { return std::move(value); })) {
            merged.set(std::string_view(name), std::move(value));
          }
        }
        for (; e != e_end; ++e) keep(*e);
        item = std::move(merged);
      }
      // With three layout fields, mask 8 leaves 1 after the shift and is rejected. The size test
      // avoids an undefined shift by 64.
      if (layout.fields.size() < kCompactFields && mask >> layout.fields.size() != 0) {
        return codec_err("mask names a field the layout lacks");
      }
      NET_TRY(extras, r.get_count());
      for (size_t e = 0; e < extras; ++e) {
        NET_TRY(field, r.get_str());
        NET_TRY(value, decode_value(r, 0));
        if (value.is_nil()) {
          item.erase(field);
        } else {
          item.set(std::move(field), std::move(value));
        }
      }
    }
  }
  if (!r.at_end()) return codec_err("trailing bytes");
  return state;
}

}  // namespace

Decoded<SnapshotState> decode_snapshot(const SnapshotState* base, std::span<const uint8_t> body,
                                       const LayoutMap& layouts, DeltaKeys* keys) {
  return decode_on(base, body, layouts, keys, false);
}

// Removed items show up in keys alone, so a caller that has to drop them from a table of its own
// must pass keys.
Decoded<SnapshotState> decode_snapshot_items(const SnapshotState* base, std::span<const uint8_t> body,
                                             const LayoutMap& layouts, DeltaKeys* keys) {
  return decode_on(base, body, layouts, keys, true);
}

void encode_table_state(Writer& w, const Table& table) {
  w.put_varint(table.items.size());
  for (const auto& [key, fields] : table.items) write_items(w, key, fields);
}

// If a key comes twice, the later item replaces the earlier one. The reader is left just after the
// table, with no check for the end, so more data can follow.
Decoded<Table> decode_table_state(Reader& r) {
  Table table;
  NET_TRY(n, r.get_count());
  for (size_t i = 0; i < n; ++i) {
    NET_TRY(key, decode_item_key(r));
    NET_TRY(count, r.get_count());
    ItemFields fields;
    fields.reserve(count);
    for (size_t f = 0; f < count; ++f) {
      NET_TRY(name, r.get_str());
      NET_TRY(value, decode_value(r, 0));
      fields.set(std::move(name), std::move(value));
    }
    table.items.insert_or_assign(std::move(key), std::move(fields));
  }
  return table;
}

// Moves numbers onto the steps of their type, which is what lets fits_compact accept them. A value
// that does not match its type comes back as it is instead of failing.
NetValue quantize_value(const NetValue& value, const FieldType& type, const SchemaSet& schemas, int depth) {
  switch (type.kind) {
    case FieldType::Kind::Int:
      if (auto i = value.as_integer()) return NetValue(*i);
      return value;
    case FieldType::Kind::Num: {
      auto x = NetValue::as_number(&value);
      if (!x) return value;
      auto q = quantize_num(*x, type.lo, type.step);
      return q ? NetValue(dequantize_num(*q, type.lo, type.step)) : value;
    }
    case FieldType::Kind::List: {
      const NetList* list = value.as_list();
      // Past eight levels of nesting, values are returned unrounded, which bounds the recursion
      // when a schema refers to itself.
      if (depth >= 8 || !list) return value;
      NetList out;
      out.reserve(list->size());
      for (const NetValue& e : *list) out.push_back(quantize_value(e, *type.of, schemas, depth + 1));
      return NetValue(std::move(out));
    }
    case FieldType::Kind::Ref: {
      const NetMap* record = value.as_map();
      if (depth >= 8 || !record) return value;
      const Schema* schema = schemas.get(type.schema);
      if (!schema) return value;
      NetMap out;
      out.reserve(record->size());
      for (const NetEntry& e : *record) {
        auto f = schema->fields.find(e.key);
        out.set(e.key, f == schema->fields.end() ? e.value : quantize_value(e.value, f->second, schemas, depth + 1));
      }
      return NetValue(std::move(out));
    }
    default: return value;
  }
}

// Fields the layout lacks are copied as they are, while declared ones are rounded even past the
// first kCompactFields.
ItemFields quantize_item(const ItemFields& fields, const SnapshotLayout& layout, const SchemaSet& schemas) {
  ItemFields out;
  out.reserve(fields.size());
  for (const NetEntry& f : fields) {
    const FieldType* type = layout.type_of(f.key);
    out.set(f.key, type ? quantize_value(f.value, *type, schemas, 0) : f.value);
  }
  return out;
}

// Entries stay in tick order, which both binary searches rely on, and a tick already present has
// its state replaced. A full history drops its lowest ticks, not its earliest inserts, so a state
// older than all those held is itself dropped at once.
size_t SnapshotHistory::insert(uint64_t tick, SnapshotState state) {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), tick,
                             [](const auto& e, uint64_t t) { return e.first < t; });
  if (it != entries_.end() && it->first == tick) {
    it->second = std::move(state);
  } else {
    entries_.insert(it, {tick, std::move(state)});
  }
  while (entries_.size() > kSnapshotHistory) entries_.pop_front();
  return entries_.size();
}

// Finds just the exact tick, with no fallback to a near one. The pointer leads into the history,
// so a later insert may overwrite or drop that state.
const SnapshotState* SnapshotHistory::get(uint64_t tick) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), tick,
                             [](const auto& e, uint64_t t) { return e.first < t; });
  return it != entries_.end() && it->first == tick ? &it->second : nullptr;
}

}  // namespace quarlo::net
