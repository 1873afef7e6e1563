// quarlo.net's field types, schemas and generator through a Lua game: every constructor's message, the
// printed forms, the schema reader, and the generator against quarlo.math's sequence.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdint>
#include <string>

#include "driven_game.h"
#include "ns/net/net_rng.h"
#include "ns/net/net_session.h"
#include "ns/ui/ids.h"
#include "quarlo/net/bus.h"

namespace quarlo::script {
namespace {

using testing::DrivenGame;

const char* kNetTypesGame = "quarlo = require('quarlo')\nnet = quarlo.net\nreturn {}\n";

struct Case {
  const char* code;
  const char* want;
};

void expect_cases(DrivenGame& g, std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(g.eval(c.code), c.want);
  }
}

TEST(NetTypes, ConstructorsPrintTheirTypeOrNameTheBadArgument) {
  DrivenGame g(kNetTypesGame);
  expect_cases(g, {
      {"return tostring(net.bool)", "ok: net.bool"},
      {"return rawequal(net.bool, quarlo.net.bool)", "ok: true"},
      {"return tostring(net.int(-5, 5)), tostring(net.int(3, 3)), tostring(net.int(5.0, 6.0))",
       "ok: net.int(-5, 5), net.int(3, 3), net.int(5, 6)"},
      {"return net.int(5, 1)", "error: main.tl:1: quarlo.net.int: argument 2 (hi) expected hi >= lo (5), got 1"},
      {"return net.int(1.5, 2)", "error: main.tl:1: quarlo.net.int: argument 1 (lo) expected integer, got number"},
      {"return net.int(0, 64) == net.int(0, 64)", "ok: false"},
      {"return tostring(net.num(0, 540, 0.01)), tostring(net.num(-2.5, -2.5, 1))",
       "ok: net.num(0, 540, 0.01), net.num(-2.5, -2.5, 1)"},
      {"return tostring(net.num(0, 1e21, 1))", "ok: net.num(0, 1000000000000000000000, 1)"},
      {"return net.num(1, 0, 0)", "error: main.tl:1: quarlo.net.num: argument 2 (hi) expected finite lo <= hi, got 1..0"},
      {"return net.num(0, math.huge, 1)",
       "error: main.tl:1: quarlo.net.num: argument 2 (hi) expected finite lo <= hi, got 0..inf"},
      {"return net.num(0, 1, 0)", "error: main.tl:1: quarlo.net.num: argument 3 (step) expected a step > 0, got 0"},
      {"return net.num(0, 1, 0/0)", "error: main.tl:1: quarlo.net.num: argument 3 (step) expected a step > 0, got NaN"},
      {"return tostring(net.str(0)), tostring(net.str(65536))", "ok: net.str(0), net.str(65536)"},
      {"return net.str(65537)", "error: main.tl:1: quarlo.net.str: argument 1 (max_len) expected 0..65536, got 65537"},
      {"return net.str(-1)", "error: main.tl:1: quarlo.net.str: argument 1 (max_len) expected 0..65536, got -1"},
      {"return tostring(net.enum({'left', 'right'}))", "ok: net.enum({left, right})"},
      {"return tostring(net.enum({'a', nil, 'b'}))", "ok: net.enum({a})"},
      {"return net.enum({})", "error: main.tl:1: quarlo.net.enum: argument 1 (names) expected at least one name"},
      {"return net.enum({x = 'a'})", "error: main.tl:1: quarlo.net.enum: argument 1 (names) expected at least one name"},
      {"return net.enum({'a', 'a'})", "error: main.tl:1: quarlo.net.enum: argument 1 (names) lists \"a\" twice"},
      {"return net.enum({'a', 1})", "error: main.tl:1: quarlo.net.enum: argument 1 (names) expected strings, got a number"},
      {"return tostring(net.list(net.bool, 0)), tostring(net.list(net.list(net.int(0, 9), 4), 2))",
       "ok: net.list(net.bool, 0), net.list(net.list(net.int(0, 9), 4), 2)"},
      {"return net.list({}, 1)", "error: main.tl:1: quarlo.net.list: argument 1 (of) expected net.Type, got table"},
      {"return net.list('x', 1)", "error: main.tl:1: quarlo.net.list: argument 1 (of) expected net.Type, got string"},
      {"return net.list(net.bool, 65537)", "error: main.tl:1: quarlo.net.list: argument 2 (max) expected 0..65536, got 65537"},
      {"return tostring(net.ref('Paddle')), tostring(net.ref(12))", "ok: net.ref(\"Paddle\"), net.ref(\"12\")"},
      {"return net.ref('')", "error: main.tl:1: quarlo.net.ref: argument 1 (schema) expected a schema name, got \"\""},
  });
}

TEST(NetTypes, ListKeepsACopyOfItsElementType) {
  DrivenGame g(kNetTypesGame);
  EXPECT_EQ(g.eval("l = net.list(net.enum({'a', 'b'}), 3) collectgarbage() collectgarbage() return tostring(l)"),
            "ok: net.list(net.enum({a, b}), 3)");
}

TEST(NetTypes, SchemaReadsFieldsInNameOrderAndNamesTheBadField) {
  DrivenGame g(kNetTypesGame);
  expect_cases(g, {
      {"net.schema('Empty', {}) return 1", "ok: 1"},
      {"return net.schema('', {})", "error: main.tl:1: quarlo.net.schema: argument 1 (name) expected a schema name, got \"\""},
      {"return net.schema('A', 5)", "error: main.tl:1: quarlo.net.schema: argument 2 (fields) expected table, got number"},
      {"return net.schema('A', {[1] = net.bool})",
       "error: main.tl:1: quarlo.net.schema: argument 2 (fields) expected field names (strings) as keys"},
      {"return net.schema('A', {x = 5})",
       "error: main.tl:1: quarlo.net.schema: argument 2 (fields) field \"x\" expected a net type (net.int(...), net.str(...), "
       "...), got number"},
  });
  ASSERT_EQ(g.eval("net.schema('P', {x = net.int(0, 9), Y = net.bool}) net.schema('P', {x = net.int(0, 9), Y = net.bool}) "
                   "return 1"),
            "ok: 1");
  NetSessionHandle session = net_state_of(g.lua());
  ASSERT_TRUE(session);
  auto s = session->read();
  const net::Schema* p = s->schemas.get("P");
  ASSERT_NE(p, nullptr);
  std::string order;
  for (const auto& [name, type] : p->fields) order += name + " ";
  EXPECT_EQ(order, "Y x ");
  EXPECT_EQ(p->fields.at("x"), net::FieldType::integer(0, 9));
  ASSERT_NE(s->schemas.get("Empty"), nullptr);
  EXPECT_TRUE(s->schemas.get("Empty")->fields.empty());
  // Empty once, P twice (defined twice, both sent), each as a schema command; nothing for the failures.
  ASSERT_EQ(s->outbox.size(), 3u);
  for (const net::NetCommand& c : s->outbox) EXPECT_TRUE(std::holds_alternative<net::command::SchemaDef>(c));
}

TEST(NetRng, DrawsTheSequenceOfQuarloMath) {
  DrivenGame g(kNetTypesGame);
  for (const char* seed : {"0", "1", "42", "-7", "7046029254386353131", "math.mininteger"}) {
    SCOPED_TRACE(seed);
    std::string code = std::string("local a, b = net.rng(") + seed + "), quarlo.math.random(" + seed +
                       ") local out = {} for i = 1, 50 do "
                       "if net.random(a) ~= b:next() or a.state ~= b.state then return 'differ at ' .. i end "
                       "if net.random_int(a, -3, 1000) ~= b:int(-3, 1000) then return 'int differs at ' .. i end "
                       "if net.random(a, 2, 9) ~= b:range(2, 9) then return 'range differs at ' .. i end end return 'same'";
    EXPECT_EQ(g.eval(code), "ok: same");
  }
}

TEST(NetRng, ArgumentsAreCheckedBeforeTheStateMoves) {
  DrivenGame g(kNetTypesGame);
  expect_cases(g, {
      {"local r = net.rng(0) return r.state ~= 0 and math.type(r.state)", "ok: integer"},
      {"local r = net.rng(5) local c = {state = r.state} return net.random(r) == net.random(c)", "ok: true"},
      {"local r = net.rng(5) local v = net.random(r, 5) return v > 1 and v <= 5", "ok: true"},
      {"local r = net.rng(5) local s = r.state return net.random_int(r, 4, 4), r.state ~= s", "ok: 4, true"},
      {"local r = {state = 0} local ok, e = pcall(function() return net.random_int(r, 1, 0) end) return e, r.state",
       "ok: main.tl:1: quarlo.net.random_int: argument 3 (hi) expected >= 1, got 0, 0"},
      {"return net.random({state = 0})",
       "error: main.tl:1: quarlo.net.random: argument 1 (r) expected a net.Rng (from net.rng(seed): { state = integer })"},
      {"return net.random({state = 1.0})",
       "error: main.tl:1: quarlo.net.random: argument 1 (r) expected a net.Rng (from net.rng(seed): { state = integer })"},
      {"return net.random({state = 'x'})",
       "error: main.tl:1: quarlo.net.random: argument 1 (r) expected a net.Rng (from net.rng(seed): { state = integer })"},
      {"return net.random({})",
       "error: main.tl:1: quarlo.net.random: argument 1 (r) expected a net.Rng (from net.rng(seed): { state = integer })"},
      {"local r = {state = -5, other = 1} net.random(r) return r.state ~= -5, r.other", "ok: true, 1"},
      {"return net.random(5)", "error: main.tl:1: quarlo.net.random: argument 1 (r) expected table, got number"},
      {"return net.rng('x')", "error: main.tl:1: quarlo.net.rng: argument 1 (seed) expected integer, got string"},
  });
}

TEST(NetRng, WholeRangeSpansStayInRangeAndBadBoundsLeaveTheState) {
  DrivenGame g(kNetTypesGame);
  // Spans past 2^63 (and the whole range) once overflowed; 1e300 saturates to the largest integer; NaN is
  // not an integer and changes nothing.
  expect_cases(g, {
      {"local r = net.rng(3) for i = 1, 200 do local v = net.random_int(r, math.mininteger, math.maxinteger) "
       "if math.type(v) ~= 'integer' then return 'bad' end end return 'fine'",
       "ok: fine"},
      {"local r = net.rng(3) for i = 1, 200 do local v = net.random_int(r, math.mininteger, 0) "
       "if v > 0 then return 'above' end end return 'fine'",
       "ok: fine"},
      {"local r = net.rng(3) for i = 1, 200 do local v = net.random_int(r, -1, math.maxinteger) "
       "if v < -1 then return 'below' end end return 'fine'",
       "ok: fine"},
      {"local r = net.rng(3) return net.random_int(r, 1e300, 1e300) == math.maxinteger", "ok: true"},
      {"local r = net.rng(3) local s = r.state local ok = pcall(net.random_int, r, 0/0, 1) return ok, r.state == s",
       "ok: false, true"},
      {"local r = net.rng(3) local s = r.state local ok = pcall(net.random_int, r, 1e300, 0) return ok, r.state == s",
       "ok: false, true"},
  });
  struct Span {
    double x;
    int64_t lo, hi, want;
  } spans[] = {
      {0.0, INT64_MIN, INT64_MAX, INT64_MIN},
      {0.9999999999999999, INT64_MIN, INT64_MAX, INT64_MAX - 2047},
      {0.5, INT64_MIN, INT64_MAX, 0},
      {0.9999999999999999, 0, INT64_MAX, INT64_MAX - 1023},
      {0.9999999999999999, -5, -5, -5},
      {0.25, 1, 8, 3},
  };
  for (const Span& s : spans) {
    SCOPED_TRACE(s.x);
    EXPECT_EQ(scaled_draw(s.x, s.lo, s.hi), s.want);
  }
}

int site_of_caller(lua_State* L) {
  lua_pushinteger(L, static_cast<lua_Integer>(ui_ids::call_site(L)));
  return 1;
}

TEST(CallSite, KeysHashTheCallingLineWithSeededFnv1a) {
  EXPECT_EQ(ui_ids::hash_bytes(0, "abc"), 0xe71fa2190541574bull);
  DrivenGame g(kNetTypesGame);
  lua_pushcfunction(g.lua(), site_of_caller);
  lua_setglobal(g.lua(), "site");
  EXPECT_EQ(g.eval("local a, b = site(), site()\nlocal c = site()\nreturn a == b, a ~= c, a ~= 0"), "ok: true, true, true");
  lua_pushcfunction(g.lua(), site_of_caller);
  lua_call(g.lua(), 0, 1);  // no Lua caller
  EXPECT_EQ(lua_tointeger(g.lua(), -1), 0);
  lua_pop(g.lua(), 1);
}

}  // namespace
}  // namespace quarlo::script
