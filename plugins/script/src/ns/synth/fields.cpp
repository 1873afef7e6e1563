// fields.cpp: the synthesiser's field readers. Each reads its fields in a fixed order and stops at the
// first bad one; lookups go through Lua's indexing (metamethods included) in a protected call, and a
// lookup that raises counts as nil, so a hostile __index can only make a field look absent.
#include "ns/synth/fields.h"

#include <lua.hpp>

#include <fmt/format.h>

#include <cmath>

#include "ns/synth/tone_fields.h"
#include "quarlo/core/quoted_name.h"

namespace quarlo::script {
namespace {

// Turns the options tables that scripts pass for voices and filters into VoicePatch and FilterOpts
// values. read_voice_opts and read_filter_opts wrap the argument in an OptsTable, then call typed
// readers that push one field, check its Lua type and pop it. Nested tables come from
// opts_sub_table, which leaves them on the Lua stack, so its caller pops them once their fields
// are read. Failures travel back as ArgResult values, worded with the OptsTable's prefix. The
// state shared throughout is the Lua stack, so pushes and pops must balance on success and error
// alike.
int protected_get(lua_State* L) {  // (table, key) -> table[key]
  lua_gettable(L, 1);
  return 1;
}

// Replaces the key on top of the stack by table[key]; nil when the lookup raised.
void lookup_or_nil(lua_State* L, int table) {
  // Without a metatable no script code can run, so a raw get does the job without a protected
  // call. lua_getmetatable pushes nothing in this case, which leaves the key on top as lua_rawget
  // needs it.
  if (!lua_getmetatable(L, table)) {
    lua_rawget(L, table);
    return;
  }
  lua_pop(L, 1);
  // `table` has to be an absolute index: the function pushed here would shift what a relative one
  // refers to.
  lua_pushcfunction(L, protected_get);
  lua_pushvalue(L, table);
  lua_rotate(L, -3, -1);  // key, fn, table -> fn, table, key
  if (lua_pcall(L, 2, 1, 0) != LUA_OK) {
    // A failed pcall leaves one error value, which is swapped for nil so that both outcomes leave
    // exactly one value in the key's place.
    lua_pop(L, 1);
    lua_pushnil(L);
  }
}

// Names the type of the value on top of the stack, so it has to run before the field is popped.
// Callers use it inside a return expression, which is evaluated before their PopOnExit is
// destroyed.
ScriptError got_type(const OptsTable& t, std::string_view field, const char* expected) {
  return opts_field_error(t, field, fmt::format("expected {}, got {}", expected, lua_type_name(t.call->lua(), -1)));
}

// Takes a value off the stack whatever the reader's outcome.
struct PopOnExit {
  // Pops whatever is on top when the scope ends, so anything pushed after the guarded value must
  // be gone by then. Nested guards work because destructors run in reverse order.
  lua_State* L;
  ~PopOnExit() { lua_pop(L, 1); }
};

}  // namespace

uint8_t waveform_from_name(std::string_view name) {
  constexpr std::string_view kNames[] = {"sine", "square", "saw", "triangle", "pulse"};
  // The index in kNames is the code returned, so reordering the names changes the codes.
  for (uint8_t i = 0; i < 5; ++i)
    if (name == kNames[i]) return i;
  return 255;
}

uint8_t filter_mode_from_name(std::string_view name) {
  constexpr std::string_view kNames[] = {"lowpass", "highpass", "bandpass"};
  // read_filter_opts casts this index straight to FilterMode, so the order of the names must agree
  // with that enum.
  for (uint8_t i = 0; i < 3; ++i)
    if (name == kNames[i]) return i;
  return 255;
}

// Makes the index absolute so that it still names the table after fields and nested tables are
// pushed above it. The result points at `call`, which must outlive it and the nested tables
// derived from it.
OptsTable OptsTable::make(const CallArgs& call, int arg_index, int table) {
  return OptsTable{&call, arg_index, "opts", lua_absindex(call.lua(), table), ""};
}

ScriptError opts_field_error(const OptsTable& t, std::string_view field, std::string_view message) {
  // Prefix and field are joined without a separator, since a nested prefix carries its own dot:
  // "fm." and "ratio" give "field fm.ratio ...".
  return arg_error(*t.call, t.arg_index, t.arg_name, fmt::format("field {}{} {}", t.prefix, field, message));
}

// Leaves exactly one value on the stack, nil included, which the caller has to pop.
void push_opts_field(const OptsTable& t, const char* name) {
  lua_State* L = t.call->lua();
  lua_pushstring(L, name);
  lookup_or_nil(L, t.table);
}

bool opts_has(const OptsTable& t, const char* name) {
  push_opts_field(t, name);
  PopOnExit pop{t.call->lua()};
  return !lua_isnil(t.call->lua(), -1);
}

// Leaves the stack one deeper only when it returns a table; the caller then owes one pop. After
// nil or an error the value is already gone, so a caller must test the result before it sets up
// its own PopOnExit.
ArgResult<std::optional<OptsTable>> opts_sub_table(const OptsTable& t, const char* name) {
  lua_State* L = t.call->lua();
  push_opts_field(t, name);
  int type = lua_type(L, -1);
  if (type == LUA_TTABLE) {  // stays on the stack while the nested fields are read
    // The value has just been pushed, so lua_gettop is its absolute index. Reading "env" inside a
    // table with prefix "fm." gives the prefix "fm.env.".
    return std::optional<OptsTable>(
        OptsTable{t.call, t.arg_index, t.arg_name, lua_gettop(L), fmt::format("{}{}.", t.prefix, name)});
  }
  PopOnExit pop{L};
  if (type == LUA_TNIL) return std::optional<OptsTable>();
  return err(got_type(t, name, "table"));
}

ArgResult<std::optional<double>> field_opt_f64(const OptsTable& t, const char* name) {
  lua_State* L = t.call->lua();
  push_opts_field(t, name);
  PopOnExit pop{L};
  // Switching on the actual type refuses numeric strings such as "3", which lua_isnumber would
  // accept. NaN and infinities pass here and are turned away in field_checked_number.
  switch (lua_type(L, -1)) {
    case LUA_TNIL: return std::optional<double>();
    case LUA_TNUMBER: return std::optional<double>(static_cast<double>(lua_tonumber(L, -1)));
    default: return err(got_type(t, name, "number"));
  }
}

ArgResult<std::optional<std::string>> field_opt_string(const OptsTable& t, const char* name) {
  lua_State* L = t.call->lua();
  push_opts_field(t, name);
  PopOnExit pop{L};
  switch (lua_type(L, -1)) {
    case LUA_TNIL: return std::optional<std::string>();
    case LUA_TSTRING: {
      size_t len = 0;
      const char* s = lua_tolstring(L, -1, &len);
      // Copied with its explicit length while the value is still on the stack: embedded zero bytes
      // survive, and the copy does not depend on Lua keeping the string alive after the pop.
      return std::optional<std::string>(std::string(s, len));
    }
    default: return err(got_type(t, name, "string"));
  }
}

ArgResult<bool> field_opt_bool(const OptsTable& t, const char* name, bool fallback) {
  lua_State* L = t.call->lua();
  push_opts_field(t, name);
  PopOnExit pop{L};
  // Lua truthiness is not applied: 0 or "false" is an error, and nil alone selects the fallback.
  switch (lua_type(L, -1)) {
    case LUA_TNIL: return fallback;
    case LUA_TBOOLEAN: return lua_toboolean(L, -1) != 0;
    default: return err(got_type(t, name, "boolean"));
  }
}

ArgResult<double> field_checked_number(const OptsTable& t, const char* name, std::optional<double> fallback,
                                       const NumberTest& test) {
  auto v = field_opt_f64(t, name);
  if (!v) return err(v.error());
  // Tests presence, not value: a field set to 0 goes through the range test instead of taking the
  // fallback.
  if (*v) {
    if (std::isfinite(**v) && test.holds(**v)) return **v;
    return err(opts_field_error(t, name, fmt::format("expected {}, got {}", test.description, float_text(**v))));
  }
  // The fallback is returned without being tested, so callers must pass one that suits the field.
  // Passing nullopt makes the field required.
  if (fallback) return *fallback;
  return err(opts_field_error(t, name, fmt::format("expected {}, got nil", test.description)));
}

std::optional<double> table_index_number(lua_State* L, int table, int64_t i) {
  // Resolved before the key is pushed; a caller's -1 would otherwise name the key instead of the
  // table.
  table = lua_absindex(L, table);
  lua_pushinteger(L, static_cast<lua_Integer>(i));
  lookup_or_nil(L, table);
  std::optional<double> out;
  if (lua_type(L, -1) == LUA_TNUMBER) out = static_cast<double>(lua_tonumber(L, -1));
  lua_pop(L, 1);
  return out;
}

// Reads from a table the caller already holds on the stack and leaves popping it to the caller. An
// empty table is valid: attack, decay and release become 0, sustain 1, and the curve keeps
// Envelope's default.
ArgResult<Envelope> read_envelope(const OptsTable& t) {
  Envelope env;
  auto curve = field_opt_string(t, "curve");
  if (!curve) return err(curve.error());
  if (*curve) {
    uint8_t code = curve_from_name(**curve);
    // Codes 0 and 1 are the ones accepted for the cast below; anything higher is reported as an
    // unknown name.
    if (code > 1) {
      return err(opts_field_error(
          t, "curve", fmt::format("expected \"linear\", \"lin\" or \"exp\", got {}", quoted_name(**curve))));
    }
    env.curve = static_cast<EnvelopeCurve>(code);
  }
  struct Slot {
    const char* name;
    double Envelope::*field;
    double fallback;
    const NumberTest& test;
  };
  const Slot slots[] = {{"attack", &Envelope::attack, 0, kNonNegative},
                        {"decay", &Envelope::decay, 0, kNonNegative},
                        {"sustain", &Envelope::sustain, 1, kUnitRange},
                        {"release", &Envelope::release, 0, kNonNegative}};
  // The array order decides which bad field is reported when several are wrong.
  for (const Slot& s : slots) {
    auto v = field_checked_number(t, s.name, s.fallback, s.test);
    if (!v) return err(v.error());
    env.*s.field = *v;
  }
  return env;
}

ArgResult<std::optional<Envelope>> read_opt_envelope(const OptsTable& t, const char* name) {
  auto sub = opts_sub_table(t, name);
  if (!sub) return err(sub.error());
  if (!*sub) return std::optional<Envelope>();
  // Set up after the nil check, because an absent field has left nothing on the stack to pop.
  PopOnExit pop{t.call->lua()};
  auto env = read_envelope(**sub);
  if (!env) return err(env.error());
  return std::optional<Envelope>(*env);
}

ArgResult<std::optional<std::vector<std::pair<double, double>>>> read_partials(const OptsTable& t, const char* name) {
  using Partials = std::vector<std::pair<double, double>>;
  auto sub = opts_sub_table(t, name);
  if (!sub) return err(sub.error());
  if (!*sub) return std::optional<Partials>();
  lua_State* L = t.call->lua();
  PopOnExit pop{L};
  Partials out;
  // Reads entries from 1 up to the first nil, so anything after a gap is ignored: {a, nil, c}
  // yields one partial.
  for (int64_t i = 1;; ++i) {
    lua_pushinteger(L, static_cast<lua_Integer>(i));
    lookup_or_nil(L, (*sub)->table);
    // Destroyed at the end of each pass, and on break or return, so the stack does not grow with
    // the number of partials.
    PopOnExit pop_entry{L};
    int type = lua_type(L, -1);
    if (type == LUA_TNIL) break;
    std::string label = fmt::format("{}[{}]", name, i);
    if (type != LUA_TTABLE) {
      return err(opts_field_error(t, label, fmt::format("expected {{ratio, gain}}, got {}", lua_type_name(L, -1))));
    }
    // table_index_number leaves the stack as it found it, so -1 still names the entry in the
    // second call.
    std::optional<double> ratio = table_index_number(L, -1, 1);
    std::optional<double> gain = table_index_number(L, -1, 2);
    // The gain has to be finite but may be zero or negative; the ratio must also be above zero.
    if (!ratio || !gain || !std::isfinite(*ratio) || *ratio <= 0 || !std::isfinite(*gain)) {
      return err(opts_field_error(t, label, "expected {ratio > 0, gain}"));
    }
    out.emplace_back(*ratio, *gain);
  }
  // A present but empty table is an error, unlike an absent field, which returned none earlier.
  if (out.empty()) return err(opts_field_error(t, name, "expected at least one {ratio, gain}, got none"));
  return std::optional<Partials>(std::move(out));
}

ArgResult<VoicePatch> read_voice_opts(const CallArgs& call, int arg_index, std::optional<int> table, Waveform wave) {
  VoicePatch patch;
  patch.wave = wave;
  if (!table) return patch;
  OptsTable t = OptsTable::make(call, arg_index, *table);
  // Presence is checked first so that a width given with another waveform is refused, not silently
  // dropped. Without one, the patch keeps VoicePatch's default width.
  if (opts_has(t, "width")) {
    if (wave != Waveform::pulse) return err(opts_field_error(t, "width", "sets a pulse's width; give wave = \"pulse\""));
    auto width = field_checked_number(t, "width", std::nullopt, kOpenUnit);
    if (!width) return err(width.error());
    patch.width = *width;
  }
  auto aliased = field_opt_bool(t, "aliased", false);
  if (!aliased) return err(aliased.error());
  patch.aliased = *aliased;
  auto env = read_opt_envelope(t, "env");
  if (!env) return err(env.error());
  patch.env = *env;
  auto fm = opts_sub_table(t, "fm");
  if (!fm) return err(fm.error());
  if (*fm) {
    // Keeps the fm table on the stack until the block ends, since ratio, index and the nested env
    // are all read from it. read_opt_envelope pops the env itself, leaving fm on top for this
    // guard.
    PopOnExit pop{call.lua()};
    FmOpts opts;
    auto ratio = field_checked_number(**fm, "ratio", std::nullopt, kPositive);
    if (!ratio) return err(ratio.error());
    auto index = field_checked_number(**fm, "index", std::nullopt, kNonNegative);
    if (!index) return err(index.error());
    auto fm_env = read_opt_envelope(**fm, "env");
    if (!fm_env) return err(fm_env.error());
    opts.ratio = *ratio;
    opts.index = *index;
    opts.env = *fm_env;
    patch.fm = opts;
  }
  auto partials = read_partials(t, "partials");
  if (!partials) return err(partials.error());
  if (*partials) patch.partials = std::move(**partials);
  return patch;
}

ArgResult<FilterOpts> read_filter_opts(const CallArgs& call, int arg_index, int table) {
  OptsTable t = OptsTable::make(call, arg_index, table);
  FilterOpts opts;
  auto mode = field_opt_string(t, "mode");
  if (!mode) return err(mode.error());
  if (*mode) {
    uint8_t code = filter_mode_from_name(**mode);
    if (code == 255) {
      return err(opts_field_error(t, "mode", fmt::format("expected \"lowpass\", \"highpass\" or \"bandpass\", got {}",
                                                         quoted_name(**mode))));
    }
    opts.mode = static_cast<FilterMode>(code);
  }
  // The one required top-level field; without a fallback its absence is an error.
  auto cutoff = field_checked_number(t, "cutoff", std::nullopt, kFrequency);
  if (!cutoff) return err(cutoff.error());
  opts.cutoff = *cutoff;
  auto q = field_checked_number(t, "resonance", 0.7071067811865476, kQ);
  if (!q) return err(q.error());
  opts.resonance = *q;
  auto env_table = opts_sub_table(t, "cutoff_env");
  if (!env_table) return err(env_table.error());
  if (*env_table) {
    PopOnExit pop{call.lua()};
    // octaves sits in the same table as the envelope's own fields and is checked before them. It
    // may be negative, whereas the LFO's octaves below may not.
    auto octaves = field_checked_number(**env_table, "octaves", std::nullopt, kOctaves);
    if (!octaves) return err(octaves.error());
    auto env = read_envelope(**env_table);
    if (!env) return err(env.error());
    opts.cutoff_env = CutoffEnvelope{*env, *octaves};
  }
  auto lfo_table = opts_sub_table(t, "cutoff_lfo");
  if (!lfo_table) return err(lfo_table.error());
  if (*lfo_table) {
    PopOnExit pop{call.lua()};
    auto rate = field_checked_number(**lfo_table, "rate", std::nullopt, kFrequency);
    if (!rate) return err(rate.error());
    auto octaves = field_checked_number(**lfo_table, "octaves", std::nullopt, kOctavesNonNegative);
    if (!octaves) return err(octaves.error());
    opts.cutoff_lfo = CutoffLfo{*rate, *octaves};
  }
  return opts;
}

}  // namespace quarlo::script
