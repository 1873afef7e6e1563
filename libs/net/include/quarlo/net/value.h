// value.h: NetValue, the dynamic value of the network (nil, booleans, integers, floats, strings, lists
// and string-keyed records), with its encoding, equality and accessors.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "quarlo/net/codec.h"

namespace quarlo::net {

struct NetValue;
struct NetEntry;

// A record: entries kept sorted by key bytes, keys unique. Used for `Map` values and item fields alike.
// Copies share one block of entries until one of them changes (copy on write), so copying a whole
// snapshot state costs a count per record. The count is a plain integer, not an atomic one: a record and
// every copy of it belong to one thread at a time (a host and its plugins run on one thread; hand records
// to another thread only with the synchronisation that hands over any other object). A map that has
// handed out a mutable reference or iterator (`fresh`, mutable `find`, `begin`, `end`) is never shared
// again: its later copies are deep, so a write through that reference reaches only this map.
class NetMap {
 public:
  using iterator = NetEntry*;
  using const_iterator = const NetEntry*;

  NetMap() = default;
  NetMap(std::initializer_list<NetEntry> entries);
  NetMap(const NetMap& other);
  NetMap(NetMap&& other) noexcept;
  NetMap& operator=(const NetMap& other);
  NetMap& operator=(NetMap&& other) noexcept;
  ~NetMap();

  // Stores `value` under `key`, replacing what was there.
  void set(std::string key, NetValue value);
  void set(std::string_view key, NetValue value);  // the key built only when it is new
  void set(const char* key, NetValue value);
  // Stores nil under `key`, replacing what was there, and returns it to be filled in place.
  NetValue& fresh(std::string key);
  NetValue& fresh_text(std::string_view key);  // the same, the key built in its entry
  // For decoders: when `key` sorts after every key present (the order records are written in), adds it
  // holding what `make` returns, built in its entry, and says true; otherwise changes nothing.
  template <class Make>
  bool append_last(std::string_view key, Make&& make);
  const NetValue* find(std::string_view key) const;
  NetValue* find(std::string_view key);
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  bool erase(std::string_view key);

  size_t size() const;
  bool empty() const;
  void reserve(size_t n);
  void clear();
  const_iterator begin() const;
  const_iterator end() const;
  iterator begin();
  iterator end();

  friend bool operator==(const NetMap& a, const NetMap& b);

  // Both hold one block: a copy that neither has written to since.
  bool shares_entries_with(const NetMap& other) const { return block_ != nullptr && block_ == other.block_; }
  // The bytes of this map's block and what its entries hold beyond it (heap_bytes), counted in full
  // however many maps share the block.
  size_t heap_bytes() const;

 private:
  // The entries, ascending by key bytes, right after the header in one allocation.
  struct alignas(16) Block {
    uint32_t refs;  // maps holding this block
    uint32_t size;  // entries constructed
    uint32_t cap;   // entries there is room for
    NetEntry* entries() { return reinterpret_cast<NetEntry*>(this + 1); }
  };

  Block& own(size_t room);          // this map's block, unshared, with room for `room` entries
  template <class Key>
  NetValue& slot(Key&& key);  // the entry under `key`, made nil (added if missing)
  size_t index_of(std::string_view key) const;  // the first entry not below `key`
  const NetEntry& entry(size_t i) const;
  // Drops this map's share of `block`; the last holder frees it. Inline: copying and dropping whole
  // snapshot states is mostly these counts.
  static void release(Block* block) {
    if (block == nullptr) return;
    if (--block->refs == 0) destroy(block);
  }
  static void destroy(Block* block);        // the entries and the block, once no map holds it
  void copy_entries(const NetMap& other);  // a deep copy of a leaked map

  Block* block_ = nullptr;  // null until the first entry
  bool leaked_ = false;     // a mutable reference was handed out: copies are deep
};

using NetList = std::vector<NetValue>;

struct NetValue {
  enum class Kind : uint8_t { Nil, Bool, Int, Num, Str, List, Map };
  std::variant<std::monostate, bool, int64_t, double, std::string, NetList, NetMap> v;

  // Defined below, once NetEntry is complete.
  NetValue();
  NetValue(std::monostate);
  NetValue(bool b);
  NetValue(int64_t i);
  NetValue(int i);
  NetValue(double x);
  NetValue(std::string s);
  NetValue(const char* s);
  NetValue(NetList l);
  NetValue(NetMap m);

  Kind kind() const { return static_cast<Kind>(v.index()); }
  bool is_nil() const { return v.index() == 0; }
  const bool* as_bool() const { return std::get_if<bool>(&v); }
  const int64_t* as_int() const { return std::get_if<int64_t>(&v); }
  const double* as_num() const { return std::get_if<double>(&v); }
  const std::string* as_str() const { return std::get_if<std::string>(&v); }
  const NetList* as_list() const { return std::get_if<NetList>(&v); }
  const NetMap* as_map() const { return std::get_if<NetMap>(&v); }
  NetList* as_list() { return std::get_if<NetList>(&v); }
  NetMap* as_map() { return std::get_if<NetMap>(&v); }

  // An Int, or a whole finite Num of magnitude below 9e15.
  std::optional<int64_t> as_integer() const;
  // An Int converted to a float or a Num as is; none for anything else or a missing value.
  static std::optional<double> as_number(const NetValue* value);

  // Same variant and equal payloads; floats compare as IEEE numbers (NaN is unequal to itself).
  friend bool operator==(const NetValue& a, const NetValue& b);
};

struct NetEntry {
  std::string key;
  NetValue value;
  friend bool operator==(const NetEntry& a, const NetEntry& b);
};

// Byte equality written out: keys and short strings are a few bytes, where a library call or a loop
// whose length changes from key to key costs more than the comparison. Up to 16 bytes are compared as
// two overlapping words (or three bytes), so the only branches are on the length's size class.
inline bool same_text(std::string_view a, std::string_view b) {
  const size_t n = a.size();
  if (n != b.size()) return false;
  const char* p = a.data();
  const char* q = b.data();
  auto word = [](const char* at, auto type) {
    decltype(type) v;
    std::memcpy(&v, at, sizeof v);
    return v;
  };
  if (n >= 8) {
    if (n > 16) return std::memcmp(p, q, n) == 0;
    return ((word(p, uint64_t{}) ^ word(q, uint64_t{})) | (word(p + n - 8, uint64_t{}) ^ word(q + n - 8, uint64_t{}))) == 0;
  }
  if (n >= 4) {
    return ((word(p, uint32_t{}) ^ word(q, uint32_t{})) | (word(p + n - 4, uint32_t{}) ^ word(q + n - 4, uint32_t{}))) == 0;
  }
  if (n == 0) return true;
  return ((p[0] ^ q[0]) | (p[n / 2] ^ q[n / 2]) | (p[n - 1] ^ q[n - 1])) == 0;  // 1 to 3 bytes
}

// Key order: by unsigned bytes, a prefix first.
inline bool text_less(std::string_view a, std::string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
  }
  return a.size() < b.size();
}

inline bool operator==(const NetEntry& a, const NetEntry& b) { return same_text(a.key, b.key) && a.value == b.value; }

inline bool operator==(const NetValue& a, const NetValue& b) {
  if (a.v.index() != b.v.index()) return false;
  switch (a.kind()) {
    case NetValue::Kind::Nil: return true;
    case NetValue::Kind::Bool: return *a.as_bool() == *b.as_bool();
    case NetValue::Kind::Int: return *a.as_int() == *b.as_int();
    case NetValue::Kind::Num: return *a.as_num() == *b.as_num();
    case NetValue::Kind::Str: return same_text(*a.as_str(), *b.as_str());
    case NetValue::Kind::List: return *a.as_list() == *b.as_list();
    case NetValue::Kind::Map: return *a.as_map() == *b.as_map();
  }
  return true;  // both valueless
}
inline NetValue::NetValue() {}
inline NetValue::NetValue(std::monostate) {}
inline NetValue::NetValue(bool b) : v(b) {}
inline NetValue::NetValue(int64_t i) : v(i) {}
inline NetValue::NetValue(int i) : v(int64_t{i}) {}
inline NetValue::NetValue(double x) : v(x) {}
inline NetValue::NetValue(std::string s) : v(std::move(s)) {}
inline NetValue::NetValue(const char* s) : v(std::string(s)) {}
inline NetValue::NetValue(NetList l) : v(std::move(l)) {}
inline NetValue::NetValue(NetMap m) : v(std::move(m)) {}
inline void NetMap::set(const char* key, NetValue value) { set(std::string_view(key), std::move(value)); }
inline NetMap::NetMap(const NetMap& other) {
  if (other.block_ == nullptr || other.block_->size == 0) return;
  if (other.leaked_) {
    copy_entries(other);
    return;
  }
  ++other.block_->refs;
  block_ = other.block_;
}
inline NetMap::NetMap(NetMap&& other) noexcept
    : block_(std::exchange(other.block_, nullptr)), leaked_(std::exchange(other.leaked_, false)) {}
inline NetMap::~NetMap() { release(block_); }
inline const NetEntry& NetMap::entry(size_t i) const { return block_->entries()[i]; }
template <class Make>
bool NetMap::append_last(std::string_view key, Make&& make) {
  const size_t n = size();
  if (n != 0 && !text_less(entry(n - 1).key, key)) return false;
  Block* b = block_;
  if (b == nullptr || b->refs != 1 || b->cap == n) b = &own(n + 1);
  new (b->entries() + n) NetEntry{std::string(key), make()};
  ++b->size;
  return true;
}
inline size_t NetMap::size() const { return block_ ? block_->size : 0; }
inline bool NetMap::empty() const { return size() == 0; }
inline NetMap::const_iterator NetMap::begin() const { return block_ ? block_->entries() : nullptr; }
inline NetMap::const_iterator NetMap::end() const { return block_ ? block_->entries() + block_->size : nullptr; }

constexpr int kMaxValueDepth = 32;  // containers a decoded value may nest

// Appends the tagged encoding; never fails.
void encode_value(const NetValue& value, Writer& w);
std::vector<uint8_t> encode_value_bytes(const NetValue& value);
// Reads one value; a top-level value is read at depth 0.
[[nodiscard]] Decoded<NetValue> decode_value(Reader& r, int depth = 0);

// The heap memory a value holds beyond its own object: string storage past the short-string buffer,
// a list's elements, a record's block; the memory measure of the states a client keeps.
size_t heap_bytes(const NetValue& value);
size_t heap_bytes(const std::string& text);

// "nil", "boolean", "integer", "number", "string", "list" or "table".
const char* value_type_name(const NetValue& value);
const std::string* value_as_str(const NetValue& value);

}  // namespace quarlo::net

namespace quarlo::net {

// A count, then that many values.
void encode_value_list(const std::vector<NetValue>& values, Writer& w);
[[nodiscard]] Decoded<std::vector<NetValue>> decode_value_list(Reader& r);

}  // namespace quarlo::net
