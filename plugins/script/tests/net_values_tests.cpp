// Script data to network values and back: shapes, paths in every refusal, depth, non-finite numbers,
// UTF-8 in values and keys, self-reference, and metatables ignored.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

#include <fmt/format.h>

#include "driven_game.h"
#include "lua_eval.h"
#include "ns/net/net_values.h"

namespace quarlo::script {
namespace {

using testing::DrivenGame;

// Ints plain, floats with an "f", strings quoted, lists in brackets, records in braces.
std::string shown(const net::NetValue& v) {
  switch (v.kind()) {
    case net::NetValue::Kind::Nil: return "nil";
    case net::NetValue::Kind::Bool: return *v.as_bool() ? "true" : "false";
    case net::NetValue::Kind::Int: return std::to_string(*v.as_int());
    case net::NetValue::Kind::Num: return fmt::format("{}f", *v.as_num());
    case net::NetValue::Kind::Str: return "'" + *v.as_str() + "'";
    case net::NetValue::Kind::List: {
      std::string out = "[";
      for (const net::NetValue& item : *v.as_list()) out += (out.size() > 1 ? ", " : "") + shown(item);
      return out + "]";
    }
    case net::NetValue::Kind::Map: {
      std::string out = "{";
      for (const net::NetEntry& e : *v.as_map()) out += (out.size() > 1 ? ", " : "") + e.key + ": " + shown(e.value);
      return out + "}";
    }
  }
  return "?";
}

// Runs `code` (which returns one value) and converts its result under the root name t.
std::string converted(lua_State* L, const std::string& code) {
  if (luaL_loadstring(L, code.c_str()) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
    std::string e = lua_tostring(L, -1);
    lua_pop(L, 1);
    return "lua error: " + e;
  }
  NetValueResult v = lua_to_net_value(L, -1, "t");
  lua_pop(L, 1);
  return v ? shown(*v) : "error: " + v.error();
}

TEST(NetValues, ConvertPlainDataAndNameWhereTheBadValueSits) {
  DrivenGame g("return {}\n");
  std::string self_path = "t";
  for (int i = 0; i < 24; ++i) self_path += ".self";
  std::string chain24 = "local t = {} local c = t for i = 2, 24 do c.n = {} c = c.n end return t";
  std::string chain25 = "local t = {} local c = t for i = 2, 25 do c.n = {} c = c.n end return t";
  std::string path25 = "t";
  for (int i = 0; i < 24; ++i) path25 += ".n";
  struct Case {
    std::string code, want;
  } cases[] = {
      {"return {}", "[]"},
      {"return {1, 2, 3}", "[1, 2, 3]"},
      {"return {x = 1, y = 2.5}", "{x: 1, y: 2.5f}"},
      {"return 2.0", "2f"},
      {"return {Y = true, x = 'a', ['\\xc3\\xa9'] = '\\xe2\\x82\\xac'}", "{Y: true, x: 'a', \xc3\xa9: '\xe2\x82\xac'}"},
      {"return {{a = {1}}, {}}", "[{a: [1]}, []]"},
      {"return {1, 2, x = 3}", "error: t is neither an array (keys 1..n) nor a record (string keys)"},
      {"return {[2] = 1}", "error: t is neither an array (keys 1..n) nor a record (string keys)"},
      {"return {[true] = 1}", "error: t is neither an array (keys 1..n) nor a record (string keys)"},
      {"return {1, 2, f = print}", "error: t.f is a function, not plain data"},
      {"return {players = {{}, {pos = {x = require('quarlo').net.bool}}}}", "error: t.players[2].pos.x is a userdata, not plain data"},
      {"return {co = coroutine.create(print)}", "error: t.co is a thread, not plain data"},
      {"return {v = 0/0}", "error: t.v is NaN, not a finite number"},
      {"return {v = math.huge}", "error: t.v is inf, not a finite number"},
      {"return {1, -math.huge}", "error: t[2] is -inf, not a finite number"},
      {"return {s = 'a\\xff'}", "error: t.s is not UTF-8 text"},
      {"return {inner = {['\\xff'] = 1}}", "error: t.inner has a key that is not UTF-8"},
      {chain24, std::string(23, ' ')},  // checked below: converts
      {chain25, "error: " + path25 + " nests deeper than 24 tables"},
      {"local t = {} t.self = t return t", "error: " + self_path + " nests deeper than 24 tables"},
      {"return setmetatable({a = 1}, {__index = function() error('ran') end, __pairs = function() error('ran') end})",
       "{a: 1}"},
      {"return setmetatable({}, {__len = function() return 3 end})", "[]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    std::string got = converted(g.lua(), c.code);
    if (c.code == chain24) {
      EXPECT_EQ(got.rfind("{n: ", 0), 0u) << got;
    } else {
      EXPECT_EQ(got, c.want);
    }
  }
}

TEST(NetValues, ConvertBackAsFreshLuaValues) {
  DrivenGame g("return {}\n");
  lua_State* L = g.lua();
  net::NetMap record;
  record.set("f", net::NetValue(2.0));
  record.set("i", net::NetValue(2));
  record.set("gone", net::NetValue());
  record.set("list", net::NetValue(net::NetList{net::NetValue(1), net::NetValue(), net::NetValue("c")}));
  record.set("empty", net::NetValue(net::NetList{}));
  net_value_to_lua(L, net::NetValue(record));
  lua_setglobal(L, "v");
  EXPECT_EQ(g.eval("return math.type(v.f), math.type(v.i), v.gone, #v.list, v.list[1], v.list[2], next(v.empty)"),
            "ok: float, integer, nil, 2, 1, c, nil");
  // Round trip of a converted value keeps integers and floats apart.
  ASSERT_EQ(converted(L, "return v"), "{empty: [], f: 2f, i: 2, list: [1, 'c']}");
}

}  // namespace
}  // namespace quarlo::script
