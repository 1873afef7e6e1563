// The game's Lua state: its libraries, the quarlo table, the entry chunk, callbacks and print.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>
#include <vector>

#include "lua_eval.h"
#include "quarlo/log/log.h"
#include "runtime.h"
#include "test_state.h"

namespace quarlo::script {
namespace {

using testing::eval;
constexpr auto compiled = testing::compiled_chunk;

std::span<const uint8_t> bytes_of(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

std::unique_ptr<ScriptRuntime> make_runtime(StateHandle state = new_script_state("main.tl")) {
  auto rt = new_script_runtime("main.tl", state);
  EXPECT_TRUE(rt) << to_string(rt.error());
  return std::move(*rt);
}

TEST(LuaState, OnlyTheAllowedLibrariesAndUnpack) {
  auto rt = make_runtime();
  EXPECT_EQ(eval(rt->lua(), "return load, loadfile, dofile, io, os, package, debug"),
            "ok: nil, nil, nil, nil, nil, nil, nil");
  EXPECT_EQ(eval(rt->lua(), "return unpack == table.unpack, type(string.rep), type(math.floor), type(utf8.char), "
                            "type(coroutine.wrap), type(require), type(print)"),
            "ok: true, function, function, function, function, function, function");
  EXPECT_EQ(eval(rt->lua(), "return quarlo"), "ok: nil");  // reached only through require
}

TEST(LuaState, QuarloTableHoldsEveryNamespaceAndTestOnlyInTestMode) {
  // Namespaces and standard library modules are tables; quarlo.class is a function.
  const char* list =
      "local names = {}\n"
      "for k, v in pairs(require('quarlo')) do\n"
      "  assert(type(v) == (k == 'class' and 'function' or 'table'), k)\n"
      "  names[#names + 1] = k\n"
      "end\n"
      "table.sort(names)\n"
      "return table.concat(names, ' ')";
  auto rt = make_runtime();
  EXPECT_EQ(eval(rt->lua(), list),
            "ok: app array assets async audio class color draw draw3d events format image input log map material "
            "math mesh model net save string synth texgen time ui vec2 window");
  StateHandle test_state = new_script_state("main.tl");
  test_state->test = std::make_shared<TestState>();
  auto test_rt = make_runtime(test_state);
  EXPECT_EQ(eval(test_rt->lua(), list),
            "ok: app array assets async audio class color draw draw3d events format image input log map material "
            "math mesh model net save string synth test texgen time ui vec2 window");
}

TEST(EntryChunk, ResultMustBeTheGameTable) {
  const struct {
    const char* source;
    const char* want;  // empty: success
  } cases[] = {
      {"return {}", ""},
      {"local x = 1", "main.tl: the entry file must return the Game table, got nil"},
      {"return 42", "main.tl: the entry file must return the Game table, got number"},
      {"return 'Game'", "main.tl: the entry file must return the Game table, got string"},
      {"\n\nerror('early')", "main.tl:3: early"},
      {"return {", "main.tl:1: unexpected symbol near <eof>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    auto rt = make_runtime();
    auto r = run_entry_chunk(*rt, bytes_of(c.source), false, "main.tl");
    EXPECT_EQ(r ? std::string() : to_string(r.error()), c.want);
    EXPECT_EQ(rt->has_game(), r.ok());
  }
}

TEST(EntryChunk, ChunkKindMustMatchTheMode) {
  auto rt = make_runtime();
  auto text_as_compiled = run_entry_chunk(*rt, bytes_of("return {}"), true, "main.lua");
  ASSERT_FALSE(text_as_compiled);
  // The load error names no file: the runtime's entry fills it.
  EXPECT_EQ(to_string(text_as_compiled.error()), "main.tl: attempt to load a text chunk (mode is 'b')");
  std::vector<uint8_t> chunk = compiled("return {}");
  auto compiled_as_text = run_entry_chunk(*rt, chunk, false, "main.lua");
  ASSERT_FALSE(compiled_as_text);
  EXPECT_EQ(to_string(compiled_as_text.error()), "main.tl: attempt to load a binary chunk (mode is 't')");
  EXPECT_TRUE(load_compiled_entry(*rt, chunk, "main.lua"));
}

TEST(Callbacks, CalledByNameSkippedWhenNilAndTypeChecked) {
  auto rt = make_runtime();
  EXPECT_EQ(call_game_callback(*rt, "update", 0.5).value(), false);  // no Game table yet
  const char* game =
      "calls = {}\n"
      "local Game = {draw = 5}\n"
      "function Game.load() calls[#calls + 1] = 'load' end\n"
      "function Game.update(dt) calls[#calls + 1] = 'update ' .. dt .. ' ' .. math.type(dt) end\n"
      "function Game.text(t) calls[#calls + 1] = 'text ' .. t end\n"
      "function Game.focus(f) calls[#calls + 1] = 'focus ' .. tostring(f) end\n"
      "function Game.fixed_update()\n"
      "  calls[#calls + 1] = 'fixed'\n"
      "  error('boom')\n"
      "end\n"
      "return Game\n";
  ASSERT_TRUE(load_text_entry(*rt, bytes_of(game), "main.tl"));
  EXPECT_EQ(call_game_callback(*rt, "update", 0.25).value(), true);
  EXPECT_EQ(call_game_callback(*rt, "text", std::string_view("hé")).value(), true);
  EXPECT_EQ(call_game_callback(*rt, "focus", false).value(), true);
  EXPECT_EQ(call_game_callback(*rt, "ui").value(), false);
  auto draw = call_game_callback(*rt, "draw");
  ASSERT_FALSE(draw);
  EXPECT_EQ(to_string(draw.error()), "main.tl: Game.draw must be a function, got number");
  auto fixed = call_game_callback(*rt, "fixed_update");
  ASSERT_FALSE(fixed);
  EXPECT_EQ(fixed.error(), (ScriptError{"main.tl", 9, "", "boom"}));
  EXPECT_EQ(call_game_callback(*rt, "update", 1.0).value(), true);  // still usable after an error
  EXPECT_EQ(eval(rt->lua(), "return table.concat(calls, '|')"),
            "ok: load|update 0.25 float|text hé|focus false|fixed|update 1.0 float");
}

TEST(Callbacks, InputEventArrivesAsATable) {
  auto rt = make_runtime();
  ASSERT_TRUE(load_text_entry(*rt, bytes_of("return {input = function(e) got = e.kind .. ' ' .. e.key .. ' ' .. "
                                            "tostring(e.down) .. ' ' .. e.id end}"),
                              "main.tl"));
  InputEvent e{"key", "space", true, 0, 0, 0, 3};
  EXPECT_EQ(call_game_callback(*rt, "input", &e).value(), true);
  EXPECT_EQ(eval(rt->lua(), "return got"), "ok: key space true 3");
}

TEST(Print, LogsTheLabelAndTabJoinedTexts) {
  auto rt = make_runtime();
  log::ScopedCapture capture;
  EXPECT_EQ(eval(rt->lua(),
                 "print('score', 10)\nprint()\nprint(nil, true)\n"
                 "local t = tostring\ntostring = function() return 'replaced' end\nprint(1.5)\ntostring = t"),
            "ok:");
  EXPECT_EQ(capture.messages(), (std::vector<std::string>{"[main.tl] score\t10", "[main.tl] ", "[main.tl] nil\ttrue",
                                                          "[main.tl] 1.5"}));
  EXPECT_EQ(eval(rt->lua(), "print(setmetatable({}, {__tostring = function() error('no text') end}))"),
            "error: main.tl:1: no text");
  EXPECT_EQ(capture.messages().size(), 4u);
}

}  // namespace
}  // namespace quarlo::script
