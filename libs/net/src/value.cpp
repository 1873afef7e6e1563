#include "quarlo/net/value.h"

#include <algorithm>
#include <cmath>

#include <new>

#include "record_blocks.h"

namespace quarlo::net {
namespace {

enum : uint8_t { kNil, kFalse, kTrue, kInt, kNum, kStr, kList, kMap };

}  // namespace

// NetMap: a block is freed by the last map that holds it. A map writes to its block only while it is
// the block's one holder (`own` copies it otherwise); a map whose block was written through a handed-out
// reference marks itself leaked and gives copies their own blocks from then on.

NetMap::NetMap(std::initializer_list<NetEntry> entries) {
  for (const NetEntry& e : entries) set(e.key, e.value);
}

void NetMap::copy_entries(const NetMap& other) {
  Block& b = own(other.size());
  for (const NetEntry& e : other) {
    new (b.entries() + b.size) NetEntry(e);
    ++b.size;
  }
}


NetMap& NetMap::operator=(const NetMap& other) {
  if (this != &other) *this = NetMap(other);
  return *this;
}

NetMap& NetMap::operator=(NetMap&& other) noexcept {
  if (this != &other) {
    release(block_);
    block_ = std::exchange(other.block_, nullptr);
    leaked_ = std::exchange(other.leaked_, false);
  }
  return *this;
}

void NetMap::destroy(Block* block) {
  NetEntry* e = block->entries();
  for (uint32_t i = 0; i < block->size; ++i) e[i].~NetEntry();
  const size_t cap = block->cap;
  block->~Block();
  record_blocks::give(block, cap, sizeof(Block) + cap * sizeof(NetEntry));
}

NetMap::Block& NetMap::own(size_t room) {
  Block* old = block_;
  bool shared = old != nullptr && old->refs != 1;
  if (old != nullptr && !shared && old->cap >= room) return *old;
  size_t size = old ? old->size : 0;
  size_t cap = room;
  if (old && !shared && old->cap * 2 > cap) cap = old->cap * 2;  // growth in place of an unshared block
  cap = record_blocks::capacity_for(cap);
  void* memory = record_blocks::take(cap, sizeof(Block) + cap * sizeof(NetEntry));
  Block* fresh_block = new (memory) Block{1, 0, static_cast<uint32_t>(cap)};
  NetEntry* to = fresh_block->entries();
  if (old) {
    NetEntry* from = old->entries();
    if (shared) {
      try {
        for (; fresh_block->size < size; ++fresh_block->size) new (to + fresh_block->size) NetEntry(from[fresh_block->size]);
      } catch (...) {
        release(fresh_block);
        throw;
      }
    } else {
      for (; fresh_block->size < size; ++fresh_block->size) {
        new (to + fresh_block->size) NetEntry(std::move(from[fresh_block->size]));
      }
    }
    release(old);
  }
  block_ = fresh_block;
  return *fresh_block;
}

size_t NetMap::index_of(std::string_view key) const {
  const NetEntry* first = begin();
  auto it = std::lower_bound(first, end(), key,
                             [](const NetEntry& e, std::string_view k) { return text_less(e.key, k); });
  return static_cast<size_t>(it - first);
}

template <class Key>
NetValue& NetMap::slot(Key&& key) {
  size_t n = size();
  size_t at = n;  // the common case: keys arrive in order
  if (n != 0 && !text_less(entry(n - 1).key, key)) {
    at = index_of(key);
    if (same_text(entry(at).key, key)) {
      NetValue& value = own(n).entries()[at].value;
      value = NetValue();
      return value;
    }
  }
  Block& b = own(n + 1);
  NetEntry* e = b.entries();
  if (at == n) {
    new (e + n) NetEntry{std::string(std::forward<Key>(key)), NetValue()};
  } else {
    new (e + n) NetEntry(std::move(e[n - 1]));
    std::move_backward(e + at, e + n - 1, e + n);
    e[at] = NetEntry{std::string(std::forward<Key>(key)), NetValue()};
  }
  ++b.size;
  return e[at].value;
}

void NetMap::set(std::string key, NetValue value) { slot(std::move(key)) = std::move(value); }

void NetMap::set(std::string_view key, NetValue value) { slot(key) = std::move(value); }

NetValue& NetMap::fresh(std::string key) {
  NetValue& value = slot(std::move(key));
  leaked_ = true;
  return value;
}

NetValue& NetMap::fresh_text(std::string_view key) {
  NetValue& value = slot(key);
  leaked_ = true;
  return value;
}

const NetValue* NetMap::find(std::string_view key) const {
  size_t at = index_of(key);
  return at != size() && same_text(entry(at).key, key) ? &entry(at).value : nullptr;
}

NetValue* NetMap::find(std::string_view key) {
  size_t at = index_of(key);
  if (at == size() || !same_text(entry(at).key, key)) return nullptr;
  leaked_ = true;
  return &own(size()).entries()[at].value;
}

bool NetMap::erase(std::string_view key) {
  size_t n = size();
  size_t at = index_of(key);
  if (at == n || !same_text(entry(at).key, key)) return false;
  NetEntry* e = own(n).entries();
  std::move(e + at + 1, e + n, e + at);
  e[n - 1].~NetEntry();
  --block_->size;
  return true;
}

void NetMap::reserve(size_t n) {
  if (n > (block_ ? block_->cap : 0)) own(n);
}

void NetMap::clear() {
  if (block_ == nullptr) return;
  if (block_->refs != 1) {
    release(std::exchange(block_, nullptr));
    return;
  }
  NetEntry* e = block_->entries();
  for (uint32_t i = 0; i < block_->size; ++i) e[i].~NetEntry();
  block_->size = 0;
}

NetMap::iterator NetMap::begin() {
  if (block_ == nullptr) return nullptr;
  leaked_ = true;
  return own(size()).entries();
}

NetMap::iterator NetMap::end() {
  if (block_ == nullptr) return nullptr;
  leaked_ = true;
  Block& b = own(size());
  return b.entries() + b.size;
}

size_t NetMap::heap_bytes() const {
  if (block_ == nullptr) return 0;
  size_t bytes = sizeof(Block) + size_t{block_->cap} * sizeof(NetEntry);
  for (const NetEntry& e : *this) bytes += net::heap_bytes(e.key) + net::heap_bytes(e.value);
  return bytes;
}

size_t heap_bytes(const std::string& text) {
  static const size_t kShort = std::string().capacity();
  return text.capacity() > kShort ? text.capacity() + 1 : 0;
}

size_t heap_bytes(const NetValue& value) {
  if (const std::string* s = value.as_str()) return heap_bytes(*s);
  if (const NetList* l = value.as_list()) {
    size_t bytes = l->capacity() * sizeof(NetValue);
    for (const NetValue& v : *l) bytes += heap_bytes(v);
    return bytes;
  }
  if (const NetMap* m = value.as_map()) return m->heap_bytes();
  return 0;
}

bool operator==(const NetMap& a, const NetMap& b) {
  const size_t n = a.size();
  if (n != b.size()) return false;
  const NetEntry* x = a.begin();
  const NetEntry* y = b.begin();
  // Scalars compared here, containers through NetValue's equality: item fields are mostly scalars.
  for (size_t i = 0; i < n; ++i) {
    if (!same_text(x[i].key, y[i].key)) return false;
    const NetValue& u = x[i].value;
    const NetValue& w = y[i].value;
    if (u.v.index() != w.v.index()) return false;
    switch (u.kind()) {
      case NetValue::Kind::Nil: break;
      case NetValue::Kind::Bool:
        if (*std::get_if<bool>(&u.v) != *std::get_if<bool>(&w.v)) return false;
        break;
      case NetValue::Kind::Int:
        if (*std::get_if<int64_t>(&u.v) != *std::get_if<int64_t>(&w.v)) return false;
        break;
      case NetValue::Kind::Num:
        if (!(*std::get_if<double>(&u.v) == *std::get_if<double>(&w.v))) return false;
        break;
      case NetValue::Kind::Str:
        if (!same_text(*std::get_if<std::string>(&u.v), *std::get_if<std::string>(&w.v))) return false;
        break;
      default:
        if (!(u == w)) return false;
    }
  }
  return true;
}

std::optional<int64_t> NetValue::as_integer() const {
  if (const int64_t* i = as_int()) return *i;
  if (const double* x = as_num()) {
    if (std::isfinite(*x) && *x - std::trunc(*x) == 0 && std::fabs(*x) < 9e15) return static_cast<int64_t>(*x);
  }
  return std::nullopt;
}

std::optional<double> NetValue::as_number(const NetValue* value) {
  if (value == nullptr) return std::nullopt;
  if (const int64_t* i = value->as_int()) return static_cast<double>(*i);
  if (const double* x = value->as_num()) return *x;
  return std::nullopt;
}

void encode_value(const NetValue& value, Writer& w) {
  switch (value.kind()) {
    case NetValue::Kind::Nil: w.put_u8(kNil); break;
    case NetValue::Kind::Bool: w.put_u8(*value.as_bool() ? kTrue : kFalse); break;
    case NetValue::Kind::Int: w.put_u8(kInt), w.put_zigzag(*value.as_int()); break;
    case NetValue::Kind::Num: w.put_u8(kNum), w.put_f64(*value.as_num()); break;
    case NetValue::Kind::Str: w.put_u8(kStr), w.put_str(*value.as_str()); break;
    case NetValue::Kind::List:
      w.put_u8(kList);
      w.put_varint(value.as_list()->size());
      for (const NetValue& e : *value.as_list()) encode_value(e, w);
      break;
    case NetValue::Kind::Map:
      w.put_u8(kMap);
      w.put_varint(value.as_map()->size());
      for (const NetEntry& e : *value.as_map()) {
        w.put_u8(kStr);  // a key travels as a string value
        w.put_str(e.key);
        encode_value(e.value, w);
      }
      break;
  }
}

std::vector<uint8_t> encode_value_bytes(const NetValue& value) {
  Writer w;
  encode_value(value, w);
  return w.take_bytes();
}

namespace {

const char* decode_tagged(Reader& r, int depth, uint8_t tag, NetValue& out);

// Decodes in place, so that elements are built where they will live; the first error is returned.
const char* decode_into(Reader& r, int depth, NetValue& out) {
  if (depth > kMaxValueDepth) return "value nests too deep";
  auto tag = r.get_u8();
  if (!tag) return tag.error().kind;
  return decode_tagged(r, depth, *tag, out);
}

// Stores the value `make` builds under `key`: in a new last entry when the key comes in order, else as a
// replacement (a later duplicate key wins).
template <class Make>
void put_field(NetMap& map, std::string_view key, Make&& make) {
  if (!map.append_last(key, make)) map.set(key, make());
}

// One record field, the value at `depth`: scalars, the usual fields, are built in their entry.
const char* decode_field(Reader& r, int depth, NetMap& map, std::string_view key) {
  if (depth > kMaxValueDepth) return "value nests too deep";
  auto tag = r.get_u8();
  if (!tag) return tag.error().kind;
  switch (*tag) {
    case kNil: put_field(map, key, [] { return NetValue(); }); return nullptr;
    case kFalse: put_field(map, key, [] { return NetValue(false); }); return nullptr;
    case kTrue: put_field(map, key, [] { return NetValue(true); }); return nullptr;
    case kInt: {
      auto i = r.get_zigzag();
      if (!i) return i.error().kind;
      put_field(map, key, [&] { return NetValue(*i); });
      return nullptr;
    }
    case kNum: {
      auto x = r.get_f64();
      if (!x) return x.error().kind;
      put_field(map, key, [&] { return NetValue(*x); });
      return nullptr;
    }
    case kStr: {
      auto s = r.get_text();
      if (!s) return s.error().kind;
      put_field(map, key, [&] { return NetValue(std::string(*s)); });
      return nullptr;
    }
    default: return decode_tagged(r, depth, *tag, map.fresh_text(key));
  }
}

const char* decode_tagged(Reader& r, int depth, uint8_t tag, NetValue& out) {
  switch (tag) {
    case kNil: return nullptr;
    case kFalse: out.v = false; return nullptr;
    case kTrue: out.v = true; return nullptr;
    case kInt: {
      auto i = r.get_zigzag();
      if (!i) return i.error().kind;
      out.v = *i;
      return nullptr;
    }
    case kNum: {
      auto x = r.get_f64();
      if (!x) return x.error().kind;
      out.v = *x;
      return nullptr;
    }
    case kStr: {
      auto s = r.get_text();
      if (!s) return s.error().kind;
      out.v.emplace<std::string>(*s);
      return nullptr;
    }
    case kList: {
      auto n = r.get_count();
      if (!n) return n.error().kind;
      NetList& list = out.v.emplace<NetList>();
      list.reserve(*n);
      for (size_t i = 0; i < *n; ++i) {
        if (const char* e = decode_into(r, depth + 1, list.emplace_back())) return e;
      }
      return nullptr;
    }
    case kMap: {
      auto n = r.get_count();
      if (!n) return n.error().kind;
      NetMap& map = out.v.emplace<NetMap>();
      map.reserve(*n);
      for (size_t i = 0; i < *n; ++i) {
        auto key_tag = r.get_u8();
        if (!key_tag) return key_tag.error().kind;
        if (*key_tag != kStr) return "map key";
        auto key = r.get_text();
        if (!key) return key.error().kind;
        if (const char* e = decode_field(r, depth + 1, map, *key)) return e;
      }
      return nullptr;
    }
    default: return "value tag";
  }
}

}  // namespace

Decoded<NetValue> decode_value(Reader& r, int depth) {
  NetValue out;
  if (const char* e = decode_into(r, depth, out)) return codec_err(e);
  return out;
}

const char* value_type_name(const NetValue& value) {
  static const char* const names[] = {"nil", "boolean", "integer", "number", "string", "list", "table"};
  return names[value.v.index()];
}

const std::string* value_as_str(const NetValue& value) { return value.as_str(); }

}  // namespace quarlo::net

namespace quarlo::net {

void encode_value_list(const std::vector<NetValue>& values, Writer& w) {
  w.put_varint(values.size());
  for (const NetValue& v : values) encode_value(v, w);
}

Decoded<std::vector<NetValue>> decode_value_list(Reader& r) {
  NET_TRY(n, r.get_count());
  std::vector<NetValue> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    NET_TRY(v, decode_value(r, 0));
    out.push_back(std::move(v));
  }
  return out;
}

}  // namespace quarlo::net
