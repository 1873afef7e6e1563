// input.h: per-tick inputs: the checks an input must pass to reach the authority, and the per-peer buffer
// that sorts received inputs by tick and stands in for missing ones.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "quarlo/core/result.h"
#include "quarlo/net/schema.h"
#include "quarlo/net/value.h"

namespace quarlo::net {

constexpr size_t kMaxSchemalessInput = 64;  // encoded bytes
constexpr uint64_t kInputHorizon = 60;      // ticks ahead of the current one an input may be for
constexpr uint32_t kInputRepeats = 8;       // missed ticks served with the last input before zeroing

// A record of booleans and numbers in [-1, 1], at most 64 bytes encoded; an empty list passes.
[[nodiscard]] Result<void> validate_input(const NetValue& value);

// The check an input must pass to reach the authority: against `schema` in `schemas`, or with an empty
// schema name `validate_input`; the error is the check's text ("Drive.steer expected -1..1, got 2").
[[nodiscard]] Result<void> check_input(const SchemaSet& schemas, std::string_view schema, const NetValue& input);
// An empty record or list: what a client sends for a tick it had no input for.
bool is_empty_record(const NetValue& value);
// The same shape with every leaf at its zero.
NetValue zero_input(const NetValue& value);

struct InputBuffer {
  std::optional<NetValue> last;            // the last input taken for a tick
  std::map<uint64_t, NetValue> pending;    // received, by tick
  uint64_t misses = 0;                     // ticks served without a received input
  uint64_t newest = 0;                     // highest tick stored
  uint32_t repeats = 0;                    // consecutive ticks served without one

  // inputs[i] belongs to tick - i; keeps those after `current` and at most 60 ahead; first copy wins.
  void insert(uint64_t tick, const std::vector<NetValue>& inputs, uint64_t current);
  // The input to run for `tick`, taken out of the buffer; none before any input was taken.
  std::optional<NetValue> input_for_tick(uint64_t tick);
};

}  // namespace quarlo::net
