// The JSON conversion of plain tables: what converts and how it is written, the error of every refused
// shape with its key path, the round trip back into Lua, and the depth bounds in both directions.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <nlohmann/json.hpp>

#include "lua_eval.h"
#include "json_conversion.h"

namespace quarlo::script {
namespace {

// A plain Lua state with the helpers the cases use.
struct Lua {
  lua_State* L = luaL_newstate();
  Lua() {
    luaL_openlibs(L);
    (void)testing::eval(L,
                        "function nest(n) local t = {} for _ = 2, n do t = {t} end return t end\n"
                        "function deep_eq(a, b)\n"
                        "  if type(a) ~= type(b) then return false end\n"
                        "  if type(a) == 'number' then return math.type(a) == math.type(b) and a == b end\n"
                        "  if type(a) ~= 'table' then return a == b end\n"
                        "  for k, v in pairs(a) do if not deep_eq(v, b[k]) then return false end end\n"
                        "  for k in pairs(b) do if a[k] == nil then return false end end\n"
                        "  return true\n"
                        "end\n");
  }
  ~Lua() { lua_close(L); }
  // The value of a Lua expression, pushed.
  void push(const std::string& expr) {
    ASSERT_EQ(luaL_dostring(L, ("return " + expr).c_str()), LUA_OK) << lua_tostring(L, -1);
  }
};

std::string converted(Lua& lua, const std::string& expr) {
  lua.push(expr);
  auto v = table_to_json(lua.L, -1);
  lua_pop(lua.L, 1);
  return v ? json_to_text(*v) : "error: " + to_string(v.error());
}

std::span<const uint8_t> bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

TEST(JsonConversion, TablesToTextAndRefusedShapes) {
  const struct {
    const char* name;
    std::string expr;
    std::string want;
  } cases[] = {
      {"empty table is an object", "{}", "{}"},
      {"sequence is an array", "{1, 2, 3}", "[1,2,3]"},
      {"keys in byte order", "{b = 1, a = 2, B = 3}", "{\"B\":3,\"a\":2,\"b\":1}"},
      {"integers keep 64 bits", "{math.maxinteger, math.mininteger}", "[9223372036854775807,-9223372036854775808]"},
      {"floats read back as floats", "{0.1, 2.0, 1e300}", "[0.1,2.0,1e+300]"},
      {"string key 1 stays a string", "{['1'] = true}", "{\"1\":true}"},
      {"strings escaped", "{s = 'a\"b\\n\\1'}", "{\"s\":\"a\\\"b\\n\\u0001\"}"},
      {"nested record and array", "{p = {x = 1, tags = {'a'}}}", "{\"p\":{\"tags\":[\"a\"],\"x\":1}}"},
      {"hole", "{[1] = 1, [3] = 3}", "error: has integer keys that are not a 1..n sequence, not serializable"},
      {"key 0", "{[0] = 1, [1] = 2}", "error: has integer keys that are not a 1..n sequence, not serializable"},
      {"negative key", "{[-1] = 1}", "error: has integer keys that are not a 1..n sequence, not serializable"},
      {"mixed keys before bad values", "{print, x = print}", "error: mixes integer and string keys, not serializable"},
      {"float key", "{[1.5] = 1}", "error: has a non-integer number key, not serializable"},
      {"boolean key", "{[true] = 1}", "error: has a boolean key, not serializable"},
      {"table key", "{[{}] = 1}", "error: has a table key, not serializable"},
      {"key not UTF-8", "{['\\xff'] = 1}", "error: has a key that is not valid UTF-8, not serializable"},
      {"value not UTF-8", "{s = '\\xff'}", "error: field \"s\" is a string that is not valid UTF-8, not serializable"},
      {"NaN", "{x = 0/0}", "error: field \"x\" is NaN (not a finite number), not serializable"},
      {"infinity", "{1, -1/0}", "error: field \"[2]\" is -inf (not a finite number), not serializable"},
      {"function in a record", "{player = {ref = print}}", "error: field \"player.ref\" is a function, not serializable"},
      {"function in an array", "{items = {1, {cb = print}}}", "error: field \"items[2].cb\" is a function, not serializable"},
      {"array of arrays", "{{1, {print}}}", "error: field \"[1][2][1]\" is a function, not serializable"},
      {"thread", "{co = coroutine.create(print)}", "error: field \"co\" is a thread, not serializable"},
      {"top table plus 63 levels", "nest(64)", std::string(63, '[') + "{}" + std::string(63, ']')},
      {"one level more", "nest(65)",
       "error: field \"" + [] { std::string p; for (int i = 0; i < 64; ++i) p += "[1]"; return p; }() +
           "\" nests deeper than 64 tables (a cycle?), not serializable"},
  };
  Lua lua;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(converted(lua, c.expr), c.want);
  }
}

TEST(JsonConversion, ACycleFailsAtTheDepthLimitWithItsPath) {
  Lua lua;
  std::string path = "self";
  for (int i = 1; i < 64; ++i) path += ".self";
  EXPECT_EQ(converted(lua, "(function() local t = {} t.self = t return t end)()"),
            "error: field \"" + path + "\" nests deeper than 64 tables (a cycle?), not serializable");
}

TEST(JsonConversion, AcceptedTablesComeBackEqual) {
  const char* tables[] = {
      "{}",
      "{1, 2.0, 'three', true, false}",
      "{n = math.maxinteger, f = 0.1, whole = 2.0, s = 'é', list = {{}, {x = -0.5}}, ['1'] = 'key'}",
      "nest(64)",
  };
  Lua lua;
  for (const char* expr : tables) {
    SCOPED_TRACE(expr);
    lua.push(expr);
    auto v = table_to_json(lua.L, -1);
    ASSERT_TRUE(v);
    std::string text = json_to_text(*v);
    auto parsed = parse_json_table(bytes(text));
    ASSERT_TRUE(parsed);
    ASSERT_TRUE(json_to_lua(lua.L, *parsed));
    lua_getglobal(lua.L, "deep_eq");
    lua_insert(lua.L, -3);
    ASSERT_EQ(lua_pcall(lua.L, 2, 1, 0), LUA_OK);
    EXPECT_TRUE(lua_toboolean(lua.L, -1)) << text;
    lua_pop(lua.L, 1);
  }
}

TEST(JsonConversion, ReadingText) {
  Lua lua;
  for (const char* text : {"5", "\"text\"", "true", "null", "[1, 2", "{\"a\": 1} x", ""}) {
    EXPECT_FALSE(parse_json_table(bytes(text))) << text;
  }
  auto read = [&](std::string_view text, const char* check) {
    auto v = parse_json_table(bytes(text));
    ASSERT_TRUE(v) << text;
    ASSERT_TRUE(json_to_lua(lua.L, *v));
    lua_setglobal(lua.L, "v");
    EXPECT_EQ(testing::eval(lua.L, std::string("return ") + check), "ok: true") << text;
  };
  read(" [1, null, 3] ", "v[1] == 1 and v[2] == nil and v[3] == 3 and #v ~= 2");
  read("[9223372036854775808]", "math.type(v[1]) == 'float'");
  read("[9223372036854775807, -1, 2.5e0]", "v[1] == math.maxinteger and math.type(v[2]) == 'integer' and v[3] == 2.5");
  read("{\"1\": true}", "v['1'] == true and v[1] == nil");
  read("[{}]", "type(v[1]) == 'table' and next(v[1]) == nil and getmetatable(v) == nil");
}

// Text from outside may nest as deep as it likes: reading stops at 200 levels with an error instead of
// running the C stack out; the parser and the value's destruction hold at any depth.
TEST(JsonConversion, DeepTextIsRefusedBeforeItBecomesLua) {
  Lua lua;
  auto nested = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
  auto ok = parse_json_table(bytes(nested(200)));
  ASSERT_TRUE(ok);
  int top = lua_gettop(lua.L);
  EXPECT_TRUE(json_to_lua(lua.L, *ok));
  EXPECT_EQ(lua_gettop(lua.L), top + 1);
  lua_settop(lua.L, top);
  for (int depth : {201, 100000}) {
    auto deep = parse_json_table(bytes(nested(depth)));
    ASSERT_TRUE(deep);
    auto r = json_to_lua(lua.L, *deep);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "nests deeper than 200 levels");
    EXPECT_EQ(lua_gettop(lua.L), top);
  }
}

}  // namespace
}  // namespace quarlo::script
