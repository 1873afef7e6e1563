#include "quarlo/net/schema.h"

#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "quarlo/core/number_text.h"

namespace quarlo::net {
namespace {

CheckError fail(const std::string& path, std::string message) { return {path, std::move(message)}; }

}  // namespace

FieldType FieldType::integer(int64_t lo, int64_t hi) {
  FieldType t;
  t.kind = Kind::Int;
  t.int_lo = lo, t.int_hi = hi;
  return t;
}
FieldType FieldType::number(double lo, double hi, double step) {
  FieldType t;
  t.kind = Kind::Num;
  t.lo = lo, t.hi = hi, t.step = step;
  return t;
}
FieldType FieldType::string(uint32_t max_len) {
  FieldType t;
  t.kind = Kind::Str;
  t.max = max_len;
  return t;
}
FieldType FieldType::enumeration(std::vector<std::string> names) {
  FieldType t;
  t.kind = Kind::Enum;
  t.names = std::move(names);
  return t;
}
FieldType FieldType::list(FieldType of, uint32_t max) {
  FieldType t;
  t.kind = Kind::List;
  t.max = max;
  t.of = std::make_shared<const FieldType>(std::move(of));
  return t;
}
FieldType FieldType::ref(std::string schema) {
  FieldType t;
  t.kind = Kind::Ref;
  t.schema = std::move(schema);
  return t;
}

bool operator==(const FieldType& a, const FieldType& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case FieldType::Kind::Bool: return true;
    case FieldType::Kind::Int: return a.int_lo == b.int_lo && a.int_hi == b.int_hi;
    case FieldType::Kind::Num: return a.lo == b.lo && a.hi == b.hi && a.step == b.step;
    case FieldType::Kind::Str: return a.max == b.max;
    case FieldType::Kind::Enum: return a.names == b.names;
    case FieldType::Kind::List: return a.max == b.max && *a.of == *b.of;
    case FieldType::Kind::Ref: return a.schema == b.schema;
  }
  return false;
}

void encode_field_type(const FieldType& type, Writer& w) {
  w.put_u8(static_cast<uint8_t>(type.kind));
  switch (type.kind) {
    case FieldType::Kind::Bool: break;
    case FieldType::Kind::Int: w.put_zigzag(type.int_lo), w.put_zigzag(type.int_hi); break;
    case FieldType::Kind::Num: w.put_f64(type.lo), w.put_f64(type.hi), w.put_f64(type.step); break;
    case FieldType::Kind::Str: w.put_varint(type.max); break;
    case FieldType::Kind::Enum:
      w.put_varint(type.names.size());
      for (const std::string& n : type.names) w.put_str(n);
      break;
    case FieldType::Kind::List:
      w.put_varint(type.max);
      encode_field_type(*type.of, w);
      break;
    case FieldType::Kind::Ref: w.put_str(type.schema); break;
  }
}

Decoded<FieldType> decode_field_type(Reader& r, int depth) {
  if (depth > kMaxTypeDepth) return codec_err("type nests too deep");
  NET_TRY(tag, r.get_u8());
  switch (tag) {
    case 0: return FieldType::boolean();
    case 1: {
      NET_TRY(lo, r.get_zigzag());
      NET_TRY(hi, r.get_zigzag());
      return FieldType::integer(lo, hi);
    }
    case 2: {
      NET_TRY(lo, r.get_f64());
      NET_TRY(hi, r.get_f64());
      NET_TRY(step, r.get_f64());
      return FieldType::number(lo, hi, step);
    }
    case 3: {
      NET_TRY(max, r.get_u32());
      return FieldType::string(max);
    }
    case 4: {
      NET_TRY(n, r.get_count());
      std::vector<std::string> names;
      names.reserve(n);
      for (size_t i = 0; i < n; ++i) {
        NET_TRY(name, r.get_str());
        names.push_back(std::move(name));
      }
      return FieldType::enumeration(std::move(names));
    }
    case 5: {
      NET_TRY(max, r.get_u32());
      NET_TRY(of, decode_field_type(r, depth + 1));
      return FieldType::list(std::move(of), max);
    }
    case 6: {
      NET_TRY(name, r.get_str());
      return FieldType::ref(std::move(name));
    }
    default: return codec_err("type tag");
  }
}

void encode_schema(const Schema& schema, Writer& w) {
  w.put_str(schema.name);
  w.put_varint(schema.fields.size());
  for (const auto& [name, type] : schema.fields) {
    w.put_str(name);
    encode_field_type(type, w);
  }
}

Decoded<Schema> decode_schema(Reader& r) {
  Schema s;
  NET_TRY(name, r.get_str());
  s.name = std::move(name);
  NET_TRY(n, r.get_count());
  for (size_t i = 0; i < n; ++i) {
    NET_TRY(field, r.get_str());
    NET_TRY(type, decode_field_type(r, 0));
    s.fields.insert_or_assign(std::move(field), std::move(type));
  }
  return s;
}

std::vector<uint8_t> encode_schema_set(const SchemaSet& set) {
  Writer w;
  for (const auto& [name, schema] : set.schemas()) encode_schema(schema, w);
  return w.take_bytes();
}

void SchemaSet::define(Schema schema) {
  std::string name = schema.name;
  schemas_.insert_or_assign(std::move(name), std::move(schema));
}

const Schema* SchemaSet::get(std::string_view name) const {
  auto it = schemas_.find(name);
  return it == schemas_.end() ? nullptr : &it->second;
}

Result<void, CheckError> SchemaSet::check(std::string_view name, const NetValue& value) const {
  std::string path(name);
  return check_record(*this, name, value, path, 0);
}

std::string message_number(double x) {
  if (std::isnan(x)) return "NaN";
  return number_text(x);
}

std::string describe_value(const NetValue& value) {
  if (const double* x = value.as_num()) return "number " + message_number(*x);
  return value_type_name(value);
}

Result<void, CheckError> check_record(const SchemaSet& set, std::string_view name, const NetValue& value,
                                      std::string& path, int depth) {
  if (depth > kMaxTypeDepth) return err(fail(path, "nests too deep"));
  const Schema* schema = set.get(name);
  if (schema == nullptr) return err(fail(path, fmt::format("refers to unknown schema \"{}\"", name)));
  static const NetMap empty;
  const NetMap* record = value.as_map();
  if (record == nullptr) {
    const NetList* list = value.as_list();
    if (list == nullptr || !list->empty()) {
      return err(fail(path, fmt::format("expected a {} record, got {}", name, value_type_name(value))));
    }
    record = &empty;
  }
  for (const NetEntry& e : *record) {
    if (!schema->fields.contains(e.key)) return err(fail(path, fmt::format("has unknown field \"{}\"", e.key)));
  }
  static const NetValue nil;
  for (const auto& [field, type] : schema->fields) {
    size_t cut = path.size();
    path += '.';
    path += field;
    const NetValue* v = record->find(field);
    auto ok = check_value_against_type(set, type, v ? *v : nil, path, depth);
    if (!ok) return ok;
    path.resize(cut);
  }
  return {};
}

Result<void, CheckError> check_value_against_type(const SchemaSet& set, const FieldType& type, const NetValue& value,
                                                  std::string& path, int depth) {
  switch (type.kind) {
    case FieldType::Kind::Bool:
      if (value.as_bool()) return {};
      return err(fail(path, fmt::format("expected boolean, got {}", value_type_name(value))));
    case FieldType::Kind::Int: {
      auto i = value.as_integer();
      if (!i) return err(fail(path, fmt::format("expected integer, got {}", describe_value(value))));
      if (*i < type.int_lo || *i > type.int_hi) {
        return err(fail(path, fmt::format("expected {}..{}, got {}", type.int_lo, type.int_hi, *i)));
      }
      return {};
    }
    case FieldType::Kind::Num: {
      auto x = NetValue::as_number(&value);
      if (!x) return err(fail(path, fmt::format("expected number, got {}", value_type_name(value))));
      if (!std::isfinite(*x)) return err(fail(path, "expected a finite number, got " + message_number(*x)));
      if (*x < type.lo || *x > type.hi) {
        return err(fail(path, fmt::format("expected {}..{}, got {}", message_number(type.lo),
                                          message_number(type.hi), message_number(*x))));
      }
      return {};
    }
    case FieldType::Kind::Str: {
      const std::string* s = value.as_str();
      if (!s) return err(fail(path, fmt::format("expected string, got {}", value_type_name(value))));
      if (s->size() > type.max) return err(fail(path, fmt::format("is {} bytes long, more than {}", s->size(), type.max)));
      return {};
    }
    case FieldType::Kind::Enum: {
      const std::string* s = value.as_str();
      if (!s) return err(fail(path, fmt::format("expected string, got {}", value_type_name(value))));
      for (const std::string& n : type.names) {
        if (n == *s) return {};
      }
      return err(fail(path, fmt::format("expected one of {}, got \"{}\"", fmt::join(type.names, ", "), *s)));
    }
    case FieldType::Kind::List: {
      static const NetList empty;
      const NetList* list = value.as_list();
      if (list == nullptr) {
        const NetMap* map = value.as_map();
        if (map == nullptr || !map->empty()) {
          return err(fail(path, fmt::format("expected list, got {}", value_type_name(value))));
        }
        list = &empty;
      }
      if (list->size() > type.max) return err(fail(path, fmt::format("has {} items, more than {}", list->size(), type.max)));
      for (size_t i = 0; i < list->size(); ++i) {
        size_t cut = path.size();
        path += fmt::format("[{}]", i + 1);
        auto ok = check_value_against_type(set, *type.of, (*list)[i], path, depth);
        if (!ok) return ok;
        path.resize(cut);
      }
      return {};
    }
    case FieldType::Kind::Ref: return check_record(set, type.schema, value, path, depth + 1);
  }
  return {};
}

}  // namespace quarlo::net
