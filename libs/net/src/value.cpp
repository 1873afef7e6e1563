#include "quarlo/net/value.h"

#include <algorithm>
#include <cmath>

namespace quarlo::net {
namespace {

auto lower(std::vector<NetEntry>& entries, std::string_view key) {
  return std::lower_bound(entries.begin(), entries.end(), key,
                          [](const NetEntry& e, std::string_view k) { return std::string_view(e.key) < k; });
}

enum : uint8_t { kNil, kFalse, kTrue, kInt, kNum, kStr, kList, kMap };

}  // namespace

NetMap::NetMap(std::initializer_list<NetEntry> entries) {
  for (const NetEntry& e : entries) set(e.key, e.value);
}

void NetMap::set(std::string key, NetValue value) { fresh(std::move(key)) = std::move(value); }

NetValue& NetMap::fresh(std::string key) {
  if (entries_.empty() || entries_.back().key < key)  // the common case: keys arrive in order
    return entries_.emplace_back(NetEntry{std::move(key), NetValue()}).value;
  auto it = lower(entries_, key);
  if (it != entries_.end() && it->key == key) {
    it->value = NetValue();
    return it->value;
  }
  return entries_.insert(it, NetEntry{std::move(key), NetValue()})->value;
}

const NetValue* NetMap::find(std::string_view key) const {
  return const_cast<NetMap*>(this)->find(key);
}

NetValue* NetMap::find(std::string_view key) {
  auto it = lower(entries_, key);
  return it != entries_.end() && it->key == key ? &it->value : nullptr;
}

bool NetMap::erase(std::string_view key) {
  auto it = lower(entries_, key);
  if (it == entries_.end() || it->key != key) return false;
  entries_.erase(it);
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

// Decodes in place, so that elements are built where they will live; the first error is returned.
const char* decode_into(Reader& r, int depth, NetValue& out) {
  if (depth > kMaxValueDepth) return "value nests too deep";
  auto tag = r.get_u8();
  if (!tag) return tag.error().kind;
  switch (*tag) {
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
      auto s = r.get_str();
      if (!s) return s.error().kind;
      out.v = std::move(*s);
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
        auto key = r.get_str();
        if (!key) return key.error().kind;
        // The value is read into its entry; a later duplicate key starts again from nil.
        if (const char* e = decode_into(r, depth + 1, map.fresh(std::move(*key)))) return e;
      }
      return nullptr;
    }
    default: return "value tag";
  }
}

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
