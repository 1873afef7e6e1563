// schema.h: field types, named record schemas and a session's schema set: their encodings and the
// check of a value against a schema.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quarlo/net/value.h"

namespace quarlo::net {

struct FieldType {
  enum class Kind : uint8_t { Bool, Int, Num, Str, Enum, List, Ref };
  Kind kind = Kind::Bool;
  int64_t int_lo = 0, int_hi = 0;            // Int
  double lo = 0, hi = 0, step = 0;           // Num; step is the snapshot quantisation
  uint32_t max = 0;                          // Str: max_len in bytes; List: most elements
  std::vector<std::string> names;            // Enum, in declaration order
  std::shared_ptr<const FieldType> of;       // List: the element type (never null for a List)
  std::string schema;                        // Ref: the referenced schema's name

  static FieldType boolean() { return {}; }
  static FieldType integer(int64_t lo, int64_t hi);
  static FieldType number(double lo, double hi, double step);
  static FieldType string(uint32_t max_len);
  static FieldType enumeration(std::vector<std::string> names);
  static FieldType list(FieldType of, uint32_t max);
  static FieldType ref(std::string schema);

  friend bool operator==(const FieldType& a, const FieldType& b);
};

struct Schema {
  std::string name;
  std::map<std::string, FieldType> fields;  // in name byte order
  friend bool operator==(const Schema&, const Schema&) = default;
};

struct CheckError {
  std::string path;     // "Buy.qty", "Move.steps[3]"
  std::string message;  // "expected 1..1000, got 0"
  std::string text() const { return path + " " + message; }
};

class SchemaSet {
 public:
  void define(Schema schema);  // replaces a schema of the same name
  const Schema* get(std::string_view name) const;
  [[nodiscard]] Result<void, CheckError> check(std::string_view name, const NetValue& value) const;
  const std::map<std::string, Schema, std::less<>>& schemas() const { return schemas_; }
  bool empty() const { return schemas_.empty(); }

 private:
  std::map<std::string, Schema, std::less<>> schemas_;  // in name byte order
};

constexpr int kMaxTypeDepth = 16;  // nested list types a decoder accepts; also nested records a check follows

void encode_field_type(const FieldType& type, Writer& w);
[[nodiscard]] Decoded<FieldType> decode_field_type(Reader& r, int depth = 0);
void encode_schema(const Schema& schema, Writer& w);
[[nodiscard]] Decoded<Schema> decode_schema(Reader& r);
std::vector<uint8_t> encode_schema_set(const SchemaSet& set);

// The recursive steps of `SchemaSet::check`; `path` is extended and cut back as the check descends.
[[nodiscard]] Result<void, CheckError> check_record(const SchemaSet& set, std::string_view name, const NetValue& value,
                                                    std::string& path, int depth);
[[nodiscard]] Result<void, CheckError> check_value_against_type(const SchemaSet& set, const FieldType& type,
                                                                const NetValue& value, std::string& path, int depth);
// "number 1.5" for a Num, the type name otherwise.
std::string describe_value(const NetValue& value);
// A number in a message: shortest decimal, no exponent; inf, -inf and NaN.
std::string message_number(double x);

}  // namespace quarlo::net
