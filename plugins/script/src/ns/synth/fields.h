// fields.h: the synthesiser's options tables read field by field into patches, every message naming the
// field's path ("field env.attack expected a number >= 0, got -1").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "binding.h"
#include "ns/wave/patch.h"

namespace quarlo::script {

// "sine" 0 .. "pulse" 4, exact and case-sensitive; any other text 255.
uint8_t waveform_from_name(std::string_view name);
// "lowpass" 0, "highpass" 1, "bandpass" 2; any other text 255.
uint8_t filter_mode_from_name(std::string_view name);

// The names a wave field or argument accepts, as messages list them.
inline constexpr std::string_view kWaveNames = "\"sine\", \"square\", \"saw\", \"triangle\" or \"pulse\"";

// An options table being read. Its table stays on the Lua stack for the call's length; a nested one is
// pushed there by sub_table.
struct OptsTable {
  const CallArgs* call = nullptr;
  int arg_index = 0;
  const char* arg_name = "opts";
  int table = 0;       // absolute stack index
  std::string prefix;  // "" for the argument's own table, "fm.env." two levels down

  static OptsTable make(const CallArgs& call, int arg_index, int table);
};

// "field {}{} {}" (prefix, field or entry label, message) as an argument error of the table's argument.
ScriptError opts_field_error(const OptsTable& t, std::string_view field, std::string_view message);

// Pushes t[name] as Lua indexing gives it, metamethods included; a lookup that raises gives nil.
void push_opts_field(const OptsTable& t, const char* name);

bool opts_has(const OptsTable& t, const char* name);
// None for nil; a table as a nested OptsTable (prefix + name + "."); else "expected table, got {}".
ArgResult<std::optional<OptsTable>> opts_sub_table(const OptsTable& t, const char* name);
ArgResult<std::optional<double>> field_opt_f64(const OptsTable& t, const char* name);
ArgResult<std::optional<std::string>> field_opt_string(const OptsTable& t, const char* name);
ArgResult<bool> field_opt_bool(const OptsTable& t, const char* name, bool fallback);

// A range test of the field_checked_number family and the words messages describe it with.
struct NumberTest {
  const char* description;  // "a number >= 0"
  bool (*holds)(double);    // finiteness is tested besides
};
inline constexpr NumberTest kUnitRange{"0..1", [](double x) { return x >= 0 && x <= 1; }};
inline constexpr NumberTest kNonNegative{"a number >= 0", [](double x) { return x >= 0; }};
inline constexpr NumberTest kOpenUnit{"a number between 0 and 1 (exclusive)", [](double x) { return x > 0 && x < 1; }};
inline constexpr NumberTest kPositive{"a number > 0", [](double x) { return x > 0; }};
inline constexpr NumberTest kFrequency{"a frequency > 0 Hz", [](double x) { return x > 0; }};
inline constexpr NumberTest kQ{"a Q > 0", [](double x) { return x > 0; }};
inline constexpr NumberTest kOctaves{"a number of octaves", [](double) { return true; }};
inline constexpr NumberTest kOctavesNonNegative{"a number of octaves >= 0", [](double x) { return x >= 0; }};

// A finite number passing the test; absent gives the fallback, or "expected {}, got nil" without one.
ArgResult<double> field_checked_number(const OptsTable& t, const char* name, std::optional<double> fallback,
                                       const NumberTest& test);

// The number at table[i] (integers converted); none for anything else. Never raises.
std::optional<double> table_index_number(lua_State* L, int table, int64_t i);

// curve, attack, decay, sustain, release, in that order.
ArgResult<Envelope> read_envelope(const OptsTable& t);
ArgResult<std::optional<Envelope>> read_opt_envelope(const OptsTable& t, const char* name);
// A non-empty sequence of {ratio > 0, gain}; none when the field is absent.
ArgResult<std::optional<std::vector<std::pair<double, double>>>> read_partials(const OptsTable& t, const char* name);
// The patch of a tone or sweep from an optional opts table at stack index `table`.
ArgResult<VoicePatch> read_voice_opts(const CallArgs& call, int arg_index, std::optional<int> table, Waveform wave);
ArgResult<FilterOpts> read_filter_opts(const CallArgs& call, int arg_index, int table);

}  // namespace quarlo::script
