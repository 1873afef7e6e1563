// Game code that attacks the engine: reaching for engine metatables, freeing the error object, asking
// for the hidden key through a NUL byte, deep project tables, shared tables that expand without end,
// oversized event payloads, and save files that are FIFOs, devices or lie about their size. Each must
// end in a clean Lua error or a clean default, at once.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdlib>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "driven_game.h"
#include "json_conversion.h"
#include "quarlo/save/save_store.h"

namespace quarlo::script {
namespace {

using testing::DrivenGame;
namespace fs = std::filesystem;

const char* kHostileGameGame = "quarlo = require('quarlo')\nreturn {}\n";

TEST(HostileGame, EngineMetatablesAreHiddenFromGameCode) {
  DrivenGame g(kHostileGameGame);
  ASSERT_EQ(g.eval("ok, e = pcall(quarlo.save.write, '', 1, {}) t = quarlo.assets.texture('a.png') return ok"), "ok: false");
  const struct {
    const char* name;
    const char* code;
    const char* result;
  } cases[] = {
      {"error object: no metatable to read", "return getmetatable(e)", "ok: false"},
      {"error object: its __gc out of reach", "return getmetatable(e).__gc", "error: main.tl:1: attempt to index a boolean value"},
      {"texture handle", "return getmetatable(t)", "ok: false"},
      {"the error still reads whole", "return tostring(e):match('quarlo.save.write: .*') ~= nil", "ok: true"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string got = g.eval(c.code);
    EXPECT_EQ(got.substr(0, std::string(c.result).size()), c.result) << got;
  }
}

// Should game code ever reach the error object's __gc, running it on a live object, and again, must
// neither free the record twice nor let a later read see freed bytes.
TEST(HostileGame, ErrorObjectFreedTwiceStaysSound) {
  DrivenGame g(kHostileGameGame);
  ASSERT_EQ(g.eval("ok, e = pcall(quarlo.save.write, '', 1, {}) return ok"), "ok: false");
  lua_State* L = g.lua();
  lua_getfield(L, LUA_REGISTRYINDEX, "quarlo.ScriptError");
  lua_getfield(L, -1, "__gc");
  for (int i = 0; i < 2; ++i) {
    lua_pushvalue(L, -1);
    lua_getglobal(L, "e");
    ASSERT_EQ(lua_pcall(L, 1, 0, 0), LUA_OK);
  }
  lua_pop(L, 2);
  EXPECT_EQ(g.eval("return tostring(e), type(e)"), "ok: (released error), userdata");
  EXPECT_EQ(g.eval("local ok, again = pcall(error, e) return again == e"), "ok: true");
  EXPECT_EQ(g.eval("e = nil collectgarbage() collectgarbage() return 1"), "ok: 1");
}

TEST(HostileGame, EnvironmentNamesCannotSmuggleTheKey) {
  ::setenv("QUARLO_NET_TOKEN_KEY", "secret", 1);
  DrivenGame g(kHostileGameGame);
  const struct {
    const char* code;
    const char* result;
  } cases[] = {
      {"return quarlo.app.env('QUARLO_NET_TOKEN_KEY\\0tail')",
       "error: main.tl:1: quarlo.app.env: argument 1 (name) must not hold a NUL byte"},
      {"return quarlo.app.env('\\0')", "error: main.tl:1: quarlo.app.env: argument 1 (name) must not hold a NUL byte"},
      {"return quarlo.app.env('QUARLO_NET_TOKEN_KEY')", "ok: nil"},
      {"return quarlo.app.env('QUARLO_NET_TOKEN_KEY=secret')", "ok: nil"},
  };
  for (const auto& c : cases) EXPECT_EQ(g.eval(c.code), c.result) << c.code;
  ::unsetenv("QUARLO_NET_TOKEN_KEY");
}

std::string dotted_key(size_t parts) {
  std::string key = "k";
  for (size_t i = 1; i < parts; ++i) key += ".k";
  return key;
}

TEST(HostileGame, DeepGameTableReadsAsNoConfiguration) {
  const struct {
    const char* name;
    size_t parts;
    const char* result;
  } cases[] = {
      {"5,000 parts under [game]", 5000, "ok: nil, nil"},
      {"within the limit", 10, "ok: k, table"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DrivenGame g(kHostileGameGame, "name = \"deep\"\n[game]\n" + dotted_key(c.parts) + " = 1\n");
    EXPECT_EQ(g.eval("local k, v = next(quarlo.app.config()) return k, v and type(v)"), c.result);
  }
}

// Each level holds the one below twice: 2^22 leaves behind 22 small tables.
constexpr const char* kShared = "local x = true for i = 1, 22 do x = {a = x, b = x} end shared = x";

TEST(HostileGame, SharedTablesStopAtTheConversionBudget) {
  DrivenGame g(kHostileGameGame);
  fs::path saves = g.dir().root().parent_path() / "saves";
  save::set_save_root(saves);
  ASSERT_EQ(g.eval(kShared), "ok:");
  std::string values = "expands past " + std::to_string(kMaxJsonValues) + " values, not serializable";
  const struct {
    const char* code;
    std::string result;
  } cases[] = {
      {"quarlo.save.write('big', 1, shared)", "error: main.tl:1: quarlo.save.write: argument 3 (data) " + values},
      {"quarlo.events.publish('script.text', {s = string.rep(string.rep('x', 1 << 20), 65)})",
       "error: main.tl:1: quarlo.events.publish: argument 2 (payload) expands past 64 MiB of JSON text, not serializable"},
  };
  for (const auto& c : cases) EXPECT_EQ(g.eval(c.code), c.result) << c.code;
  EXPECT_FALSE(fs::exists(saves / "big.sav"));
  save::reset_save_root();
}

// Save files planted by hand: each reads as the defaults, is not listed, and does not exist.
TEST(HostileGame, SpecialSaveFilesReadAsDefaultsAtOnce) {
  DrivenGame g(kHostileGameGame);
  fs::path saves = g.dir().root().parent_path() / "saves";
  fs::remove_all(saves);
  fs::create_directories(saves);
  save::set_save_root(saves);
  ASSERT_EQ(::mkfifo((saves / "fifo.sav").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", saves / "zero.sav");
  {
    // A header that promises 7 bytes in front of 2 GiB of holes.
    std::ofstream(saves / "sparse.sav", std::ios::binary) << std::string("QSAV\1\0\0\0\7\0\0\0\0\0\0\0", 16);
    ASSERT_EQ(::truncate((saves / "sparse.sav").c_str(), off_t{1} << 31), 0);
  }
  const struct {
    const char* name;
    const char* line;
  } cases[] = {
      {"fifo", "[save] 'fifo' is not a regular file -> defaults"},
      {"zero", "[save] 'zero' is not a regular file -> defaults"},
      {"sparse", "[save] 'sparse' size field 7 != payload 2147483632 -> defaults"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string code = std::string("local d = {} return quarlo.save.read('") + c.name + "', 1, d) == d, quarlo.save.exists('" +
                       c.name + "')";
    EXPECT_EQ(g.eval(code), c.name == std::string("sparse") ? "ok: true, true" : "ok: true, false");
    EXPECT_TRUE(g.log.contains(c.line)) << c.line;
  }
  EXPECT_EQ(g.eval("local names = {} for _, s in ipairs(quarlo.save.list()) do names[#names + 1] = s.name end"
                   " return table.concat(names, ',')"),
            "ok: sparse");
  save::reset_save_root();
  fs::remove_all(saves);
}

// Game files that are FIFOs: a module and the project file are refused at once instead of waiting for
// a writer that never comes.
TEST(HostileGame, FifoGameFilesAreRefusedAtOnce) {
  DrivenGame g(kHostileGameGame);
  ASSERT_EQ(::mkfifo((g.dir().root() / "pipe.lua").c_str(), 0600), 0);
  fs::remove(g.dir().root() / "quarlo.toml");
  ASSERT_EQ(::mkfifo((g.dir().root() / "quarlo.toml").c_str(), 0600), 0);
  std::string loaded = g.eval("return require('pipe')");
  EXPECT_EQ(loaded, "error: main.tl:1: require: module 'pipe': pipe.lua is not a file");
  EXPECT_EQ(g.eval("return next(quarlo.app.config())"), "ok: nil");
}

}  // namespace
}  // namespace quarlo::script
