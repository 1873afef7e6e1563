#include "quarlo/net/input.h"

#include <cmath>

#include <fmt/format.h>

namespace quarlo::net {

Result<void> validate_input(const NetValue& value) {
  const NetMap* record = value.as_map();
  if (record == nullptr) {
    const NetList* list = value.as_list();
    if (list != nullptr && list->empty()) return {};
    return err(fmt::format("an input is a record, got {}", value_type_name(value)));
  }
  for (const NetEntry& e : *record) {
    bool ok = false;
    if (e.value.as_bool()) {
      ok = true;
    } else if (const int64_t* i = e.value.as_int()) {
      ok = *i >= -1 && *i <= 1;
    } else if (const double* x = e.value.as_num()) {
      ok = std::isfinite(*x) && *x >= -1.0 && *x <= 1.0;
    }
    if (!ok) {
      return err(fmt::format("input field \"{}\" must be a boolean or a number in [-1, 1] (give the input a schema for more)",
                             e.key));
    }
  }
  size_t size = encode_value_bytes(value).size();
  if (size > kMaxSchemalessInput) {
    return err(fmt::format("an input without a schema is at most {} bytes, this one {}", kMaxSchemalessInput, size));
  }
  return {};
}

Result<void> check_input(const SchemaSet& schemas, std::string_view schema, const NetValue& input) {
  if (schema.empty()) return validate_input(input);
  auto r = schemas.check(schema, input);
  if (!r) return err(r.error().text());
  return {};
}

bool is_empty_record(const NetValue& value) {
  return (value.as_map() && value.as_map()->empty()) || (value.as_list() && value.as_list()->empty());
}

NetValue zero_input(const NetValue& value) {
  switch (value.kind()) {
    case NetValue::Kind::Nil: return NetValue();
    case NetValue::Kind::Bool: return NetValue(false);
    case NetValue::Kind::Int: return NetValue(int64_t{0});
    case NetValue::Kind::Num: return NetValue(0.0);
    case NetValue::Kind::Str: return NetValue(std::string());
    case NetValue::Kind::List: return NetValue(NetList{});
    case NetValue::Kind::Map: {
      NetMap out;
      out.reserve(value.as_map()->size());
      for (const NetEntry& e : *value.as_map()) out.set(e.key, zero_input(e.value));
      return NetValue(std::move(out));
    }
  }
  return NetValue();
}

void InputBuffer::insert(uint64_t tick, const std::vector<NetValue>& inputs, uint64_t current) {
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (i > tick) return;  // tick - i would go below 0
    uint64_t t = tick - i;
    if (t <= current || t - current > kInputHorizon) continue;
    newest = std::max(newest, t);
    pending.try_emplace(t, inputs[i]);
  }
}

std::optional<NetValue> InputBuffer::input_for_tick(uint64_t tick) {
  pending.erase(pending.begin(), pending.lower_bound(tick));
  auto it = pending.find(tick);
  if (it != pending.end()) {
    last = std::move(it->second);
    pending.erase(it);
    repeats = 0;
    return *last;
  }
  if (!last) return std::nullopt;
  misses += 1;
  repeats += 1;
  if (repeats <= kInputRepeats) return *last;
  return zero_input(*last);
}

}  // namespace quarlo::net
