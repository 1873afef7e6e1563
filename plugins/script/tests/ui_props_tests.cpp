// ui_props_tests.cpp: props tables and bound fields of quarlo.ui calls: the known-field check and its
// nearest-name hint, the typed readers, grid units, bound reads and the raw writes.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <limits>

#include "binding.h"
#include "driven_game.h"
#include "lua_eval.h"
#include "ns/ui/bindings.h"
#include "ns/ui/props.h"
#include "ui_probe.h"

namespace quarlo::script {
namespace {

using testing::DrivenGame;
using testing::ui_try;

// Checks how quarlo.ui calls read their props tables and bound fields, down to the exact error
// text. The first test goes through a whole game, one frame per call. The two after it call the
// name matching and grid unit functions directly. The rest register three small probe functions in
// a bare Lua state, where each snippet's returned values or error come back as one string. Most
// wanted strings are whole messages, so rewording an error or adding a text field means changing
// them here.
constexpr const char* kKnown =
    "(known fields: role, tone, numeric, align, icon, key)";

// The cases cover a missing, nil or empty table, a key that is not a string, unknown names with
// and without a hint, wrong types and wrong enum values. Enum and icon names mind the case: "Hero"
// and "Star" are refused although "hero" and "star" exist.
TEST(UiProps, TheTextPropsTableIsCheckedAgainstItsFields) {
  DrivenGame g(testing::ui_probe_game());
  struct Case {
    const char* call;
    std::string want;  // "ok" or the end of the message after "quarlo.ui.text: "
  };
  const Case cases[] = {
      {"quarlo.ui.text('a')", "ok"},
      {"quarlo.ui.text('a', nil)", "ok"},
      {"quarlo.ui.text('a', {})", "ok"},
      {"quarlo.ui.text('a', {'x'})", "argument 2 (props) field names must be strings, got number"},
      {"quarlo.ui.text('a', {rol = 'x'})",
       "argument 2 (props) unknown field \"rol\" (did you mean \"role\"?; known fields: role, tone, numeric, align, icon, key)"},
      {"quarlo.ui.text('a', {ke = 'x'})",
       "argument 2 (props) unknown field \"ke\" (did you mean \"key\"?; known fields: role, tone, numeric, align, icon, key)"},
      {"quarlo.ui.text('a', {colour = 'x'})", std::string("argument 2 (props) unknown field \"colour\" ") + kKnown},
      {"quarlo.ui.text('a', {role = 'Hero'})",
       "argument 2 (props) field role expected one of \"hero\", \"display\", \"title\", \"heading\", \"body\", \"label\", "
       "\"caption\", \"overline\", got \"Hero\""},
      {"quarlo.ui.text('a', {role = 1})", "argument 2 (props) field role expected string, got number"},
      {"quarlo.ui.text('a', {numeric = 1})", "argument 2 (props) field numeric expected boolean, got number"},
      {"quarlo.ui.text('a', {numeric = false})", "ok"},
      {"quarlo.ui.text('a', {align = 'stretch'})",
       "argument 2 (props) field align expected one of \"start\", \"center\", \"end\", got \"stretch\""},
      {"quarlo.ui.text({})", "argument 1 (s) expected string, got table"},
      {"quarlo.ui.text('a', {icon = 'Star'})", "argument 2 (props) field icon: unknown icon \"Star\" (icons: chevron_up, "
                                               "chevron_down, chevron_left, chevron_right, plus, minus, x, check, arrow_up, "
                                               "arrow_down, arrow_left, arrow_right, dot, square, square_filled, play, "
                                               "chevrons_up, sliders, chart, power, star, pause, restart, exit, shield, volume, "
                                               "monitor, gamepad, target, clock, flame, bolt, enter)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    std::string got = ui_try(g, c.call);
    if (c.want == "ok") {
      EXPECT_EQ(got, "ok");
    } else {
      // Each call is compiled as its own chunk with the call on the first line, which is why the
      // position is main.tl:1 in every case. Comparing the whole string also catches extra text
      // around the message.
      EXPECT_EQ(got, "main.tl:1: quarlo.ui.text: " + c.want);
    }
  }
}

// nearest_field returns an index into the list, or nothing when the best match is too far off. The
// reach grows with the length: three replaced letters pass against the nine of "direction" but not
// against the eight of "position". "a" is one edit from both "ax" and "ay", so index 0 wins.
TEST(UiProps, TheNearestNameIsWithinReachAndTiesGoToTheEarlierField) {
  const char* nine[] = {"direction"};
  const char* eight[] = {"position"};
  const char* tie[] = {"ax", "ay"};
  EXPECT_EQ(nearest_field("dizzztion", nine), 0u);  // distance 3 from 9 letters
  EXPECT_FALSE(nearest_field("pozzzion", eight));   // distance 3 from 8 letters
  EXPECT_EQ(nearest_field("a", tie), 0u);
  // Two accented letters are replaced, so the distance is 2. Counted in bytes it would be 4, as
  // each é takes two bytes in UTF-8.
  EXPECT_EQ(edit_distance("\xC3\xA9t\xC3\xA9", "ete"), 2u);  // characters, not bytes
  EXPECT_EQ(edit_distance("", "abc"), 3u);
}

TEST(UiProps, GridUnitsAreHalvesOfEightPixels) {
  // One unit is 8 px, so 0.5 gives 4 and 3 gives 24. Zero is a legal size.
  for (auto [units, px] : {std::pair{0.5, 4.0f}, std::pair{0.0, 0.0f}, std::pair{3.0, 24.0f}}) {
    auto r = grid_units_to_px(units);
    ASSERT_TRUE(r) << units;
    EXPECT_EQ(*r, px);
  }
  struct Bad {
    double units;
    const char* shown;
  };
  // -1 is a multiple of 0.5 but is refused for its sign. Infinity and NaN must be refused too, and
  // each has a fixed spelling in the message.
  for (Bad b : {Bad{0.25, "0.25"}, Bad{-1, "-1"}, Bad{HUGE_VAL, "inf"}, Bad{std::numeric_limits<double>::quiet_NaN(), "NaN"}}) {
    auto r = grid_units_to_px(b.units);
    ASSERT_FALSE(r) << b.shown;
    EXPECT_EQ(r.error(), std::string("expected a multiple of 0.5 grid units (1 = 8 px), got ") + b.shown);
  }
  // 1e20 is beyond a 64-bit integer, so the digits cannot come from a cast to one, and no exponent
  // is used.
  EXPECT_EQ(format_grid_number(1e20), "100000000000000000000");
}

// --- readers in a bare Lua state ---------------------------------------------------------------------

// list_probe(props): props.items read as a string list, joined by "|".
ArgResult<int> list_probe(lua_State* L) {
  CallArgs args(L, "quarlo.ui.probe");
  static constexpr const char* kFields[] = {"items"};
  // The field names are checked before a value is read, so an unknown field is reported ahead of a
  // bad `items`.
  auto p = read_props(args, 1, kFields);
  if (!p) return err(p.error());
  auto list = prop_string_list(*p, "items");
  if (!list) return err(list.error());
  std::string out;
  // A missing `items` is not an error: value_or turns it into an empty list and the result is an
  // empty string.
  for (const std::string& s : list->value_or(std::vector<std::string>{})) out += (out.empty() ? "" : "|") + s;
  lua_pushlstring(L, out.data(), out.size());
  return 1;
}

// bound(kind, t, field): the bound field read as "number", "string" or "boolean".
ArgResult<int> bound_probe(lua_State* L) {
  CallArgs args(L, "quarlo.ui.probe");
  auto kind = arg_string(args, 1, "kind");
  if (!kind) return err(kind.error());
  // read_binding takes two arguments from the index on, the table and the field name, here 2 and
  // 3. In write_probe it starts at 1, which puts the value at 3.
  auto b = read_binding(args, 2);
  if (!b) return err(b.error());
  if (*kind == "number") {
    auto v = read_bound_number(*b, args);
    if (!v) return err(v.error());
    lua_pushnumber(L, *v);
  } else if (*kind == "string") {
    auto v = read_bound_string(*b, args);
    if (!v) return err(v.error());
    // The brackets make an empty string visible: a missing field comes back as "[]".
    lua_pushstring(L, ("[" + *v + "]").c_str());
  } else {
    auto v = read_bound_bool(*b, args);
    if (!v) return err(v.error());
    lua_pushboolean(L, *v);
  }
  return 1;
}

// write(t, field, value, integers): bind_write_number, or bind_write_bool for a boolean value.
ArgResult<int> write_probe(lua_State* L) {
  CallArgs args(L, "quarlo.ui.probe");
  auto b = read_binding(args, 1);
  if (!b) return err(b.error());
  // The value's type picks the writer, and this has to come before arg_number, which reads the
  // value as a number. The integers flag plays no part for a boolean.
  if (args.type(3) == LUA_TBOOLEAN) {
    bind_write_bool(*b, L, lua_toboolean(L, args.index(3)));
    return 0;
  }
  auto v = arg_number(args, 3, "value");
  if (!v) return err(v.error());
  bind_write_number(*b, L, *v, lua_toboolean(L, args.index(4)));
  return 0;
}

// Gives each test a fresh Lua state with the probes as the globals `list`, `bound` and `write`.
// lua_entry adapts a function returning ArgResult to what Lua can call; a returned error surfaces
// as a Lua error with the position in front.
class BareLua : public ::testing::Test {
 protected:
  void SetUp() override {
    L = luaL_newstate();
    luaL_openlibs(L);
    lua_register(L, "list", lua_entry<list_probe>);
    lua_register(L, "bound", lua_entry<bound_probe>);
    lua_register(L, "write", lua_entry<write_probe>);
  }
  void TearDown() override { lua_close(L); }
  std::string run(std::string_view code) { return testing::eval(L, code); }
  lua_State* L = nullptr;
};

// Numbers are taken as their Lua text, so 2 and 2.5 become "2" and "2.5". A nil at index 2 ends
// the list, and the 'y' after it is dropped without an error. A boolean is refused, and the
// message names the type found inside the list.
TEST_F(BareLua, StringListsTakeNumbersAsTextAndStopAtTheFirstNil) {
  EXPECT_EQ(run("return list({items = {'a', 2, 2.5}})"), "ok: a|2|2.5");
  EXPECT_EQ(run("return list({items = {'x', nil, 'y'}})"), "ok: x");
  EXPECT_EQ(run("return list({items = {'a', true}})"),
            "error: main.tl:1: quarlo.ui.probe: argument 1 (props) field items expected {string}, got boolean");
  EXPECT_EQ(run("return list({items = 'a'})"),
            "error: main.tl:1: quarlo.ui.probe: argument 1 (props) field items expected {string}, got string");
}

// A missing string reads as empty, but a missing boolean is an error. The text '5' does not pass
// for a number. The hint lists string-keyed fields of the right type in name order, so z and a
// come out as "a, z" and the positional 3 is left out. A value reachable through __index alone
// does not count.
TEST_F(BareLua, BoundFieldsAreReadRawWithTheFittingFieldsListed) {
  struct Case {
    const char* code;
    const char* want;
  };
  const Case cases[] = {
      {"return bound('number', {n = 2}, 'n')", "ok: 2.0"},
      {"return bound('string', {}, 'name')", "ok: []"},
      {"return bound('number', {hp = '5', z = 1, a = 2.5, 3}, 'hp')",
       "error: main.tl:1: quarlo.ui.probe: argument 3 (field) \"hp\" is not a number field of argument 2 (has: a, z)"},
      {"return bound('number', {hp = '5', 'x'}, 'hp')",
       "error: main.tl:1: quarlo.ui.probe: argument 3 (field) \"hp\" is not a number field of argument 2 (has: none)"},
      {"return bound('boolean', {}, 'on')",
       "error: main.tl:1: quarlo.ui.probe: argument 3 (field) \"on\" is not a boolean field of argument 2 (has: none)"},
      {"return bound('boolean', setmetatable({}, {__index = {on = true}}), 'on')",
       "error: main.tl:1: quarlo.ui.probe: argument 3 (field) \"on\" is not a boolean field of argument 2 (has: none)"},
      {"return bound('number', {[1] = 7, ['1'] = 8}, 1)", "ok: 8.0"},  // a numeric field name is the string key
      {"return bound('number', 5, 'x')",
       "error: main.tl:1: quarlo.ui.probe: argument 2 (t) expected a table to bind, got number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(run(c.code), c.want);
  }
}

TEST_F(BareLua, WritesAreRawAndIntegersOnlyWhenAskedAndExact) {
  // With the flag set, 3.0 is stored as the integer 3, while 2.5 stays a float because it is not
  // whole. Without the flag 3.0 stays a float too. 1e16 is whole but stays a float; it lies past
  // 2^53, up to which a double can hold every integer.
  EXPECT_EQ(run("local t = {} write(t, 'v', 3.0, true) write(t, 'w', 2.5, true) write(t, 'x', 3.0, false) "
                "write(t, 'y', 1e16, true) return math.type(t.v), t.v, math.type(t.w), math.type(t.x), math.type(t.y)"),
            "ok: integer, 3, float, float, float");
  // The table starts empty because Lua calls __newindex just for absent keys: an ordinary
  // assignment would set `seen`, a raw write does not.
  EXPECT_EQ(run("local seen = false local t = setmetatable({}, {__newindex = function() seen = true end}) "
                "write(t, 'on', true) return rawget(t, 'on'), seen"),
            "ok: true, false");
}

}  // namespace
}  // namespace quarlo::script
