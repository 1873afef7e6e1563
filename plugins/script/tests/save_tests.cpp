// quarlo.save through a Lua game: writing, reading against defaults, the argument errors, damaged and
// foreign files reading as defaults, listing, deletion, and save times in test mode.
#include <gtest/gtest.h>

#include <fstream>

#include "driven_game.h"
#include "plugin_state.h"
#include "quarlo/save/save_store.h"
#include "test_state.h"

namespace quarlo::script {
namespace {

using testing::DrivenGame;

// A game whose saves go to a folder of its own.
struct SaveGame : DrivenGame {
  // Members are initialised after the base, so dir() can be used here, and before the constructor
  // body, which passes this path on. The folder lies beside the game's own folder, not inside it.
  std::filesystem::path saves = dir().root().parent_path() / "saves";
  // The script makes no save call, so it touches no save before the root is set. It leaves quarlo
  // global because the strings given to eval are separate chunks and find it by that name.
  SaveGame() : DrivenGame("quarlo = require('quarlo')\nreturn {}\n") { save::set_save_root(saves); }
  // The root is set through a free function and would outlast this object; without the reset a
  // later test in the same process would go on using this folder.
  ~SaveGame() { save::reset_save_root(); }
  // Stores the payload as given, past the Lua writer, so a test can plant bytes that
  // quarlo.save.write would not make, such as "not json". A failed assertion leaves this helper,
  // not the test that called it.
  void raw(const std::string& name, uint32_t version, std::string_view payload) {
    ASSERT_TRUE(save::write_save(saves, name, version, std::span(reinterpret_cast<const uint8_t*>(payload.data()), payload.size())));
  }
};

// One game serves all the cases and their order matters: the first two need 'best' unwritten, the
// third writes it at version 1, and the two after that read it back.
TEST(Save, WriteAndReadAgainstDefaults) {
  SaveGame g;
  // In the 'm' case the stored high = 'x' gives way to the default 0, while frac = 2.5 stays
  // against an integer 0. opts is merged a level down, so music stays 0.5 and the absent sfx comes
  // in as 1; extra is kept although no default names it.
  const struct {
    const char* name;
    const char* code;
    const char* result;
  } cases[] = {
      {"never written: the defaults themselves", "local d = {high = 0} return quarlo.save.read('best', 1, d) == d", "ok: true"},
      {"never written, no defaults", "return quarlo.save.read('best', 1)", "ok: nil"},
      {"round trip", "quarlo.save.write('best', 1, {high = 5, name = 'é', list = {1, 2.0}})"
                     " local s = quarlo.save.read('best', 1) return s.high, s.name, s.list[1], math.type(s.list[2])",
       "ok: 5, é, 1, float"},
      {"another version reads as defaults", "local d = {} return quarlo.save.read('best', 2, d) == d, quarlo.save.exists('best')",
       "ok: true, true"},
      {"missing fields from the defaults, by reference", "local d = {high = 0, opts = {music = 1}} local s = quarlo.save.read('best', 1, d)"
                                                         " return s.high, s.opts == d.opts, s.name",
       "ok: 5, true, é"},
      {"another type takes the default; integer and float are both numbers",
       "quarlo.save.write('m', 1, {high = 'x', frac = 2.5, opts = {music = 0.5}, extra = true})"
       " local s = quarlo.save.read('m', 1, {high = 0, frac = 0, opts = {music = 1, sfx = 1}})"
       " return s.high, s.frac, s.opts.music, s.opts.sfx, s.extra",
       "ok: 0, 2.5, 0.5, 1, true"},
      {"below the top an array stays as stored", "quarlo.save.write('o', 1, {opts = {1, 2}})"
                                                  " local s = quarlo.save.read('o', 1, {opts = {0, 0, 0}}) return #s.opts, s.opts[2]",
       "ok: 2, 2"},
      {"a shorter stored array at the top is padded", "quarlo.save.write('p', 1, {1})"
                                                      " local s = quarlo.save.read('p', 1, {0, 0, 9}) return s[1], s[2], s[3]",
       "ok: 1, 0, 9"},
      {"version 3.0 counts as 3", "quarlo.save.write('v', 3.0, {}) return quarlo.save.read('v', 3) ~= nil", "ok: true"},
      {"name as a number", "quarlo.save.write(12, 4294967295, {}) return quarlo.save.exists('12')", "ok: true"},
      {"64 letters", "quarlo.save.write(string.rep('a', 64), 0, {}) return quarlo.save.exists(string.rep('a', 64))", "ok: true"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(g.eval(c.code), c.result);
  }
}

// A table whose shape (array or record) is not the defaults' is damage: it reads as the default for
// it, with a warning, and what was read can be written again.
TEST(Save, ShapesOtherThanTheDefaultsReadAsTheDefaults) {
  SaveGame g;
  // Each payload gets a save name of its own. The log is not cleared between cases, so the name in
  // a warning is what ties it to its case.
  g.raw("body", 1, "[1,2,3]");
  g.raw("opts", 1, R"({"opts":[1,2],"best":4})");
  g.raw("list", 1, R"({"list":{"a":1},"best":4})");
  g.raw("top", 1, R"({"a":1})");
  // Damage two levels down replaces that one table: opts.keys comes from the defaults, music keeps
  // the stored 0.5 and the absent sfx is filled in as 1.
  g.raw("deep", 1, R"({"opts":{"keys":[1],"music":0.5}})");
  const struct {
    const char* code;
    const char* result;
    const char* warning;
  } cases[] = {
      {"local d = {best = 0} local s = quarlo.save.read('body', 1, d) quarlo.save.write('body', 1, s) return s == d, s[1]",
       "ok: true, nil", "[main.lua] save \"body\" v1 is an array where the defaults are a record; read as defaults"},
      {"local d = {opts = {sound = true}, best = 0} local s = quarlo.save.read('opts', 1, d) quarlo.save.write('opts', 1, s)"
       " return s.opts == d.opts, s.opts[1], s.best",
       "ok: true, nil, 4",
       "[main.lua] save \"opts\" v1 field \"opts\" is an array where the defaults hold a record; read as its default"},
      {"local d = {list = {0, 0}, best = 0} local s = quarlo.save.read('list', 1, d) quarlo.save.write('list', 1, s)"
       " return s.list == d.list, s.list.a, s.best",
       "ok: true, nil, 4",
       "[main.lua] save \"list\" v1 field \"list\" is a record where the defaults hold an array; read as its default"},
      {"local d = {0, 0} return quarlo.save.read('top', 1, d) == d", "ok: true",
       "[main.lua] save \"top\" v1 is a record where the defaults are an array; read as defaults"},
      {"local s = quarlo.save.read('deep', 1, {opts = {keys = {x = 1}, music = 1, sfx = 1}})"
       " return s.opts.keys.x, s.opts.music, s.opts.sfx",
       "ok: 1, 0.5, 1",
       "[main.lua] save \"deep\" v1 field \"opts.keys\" is an array where the defaults hold a record; read as its default"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // The first three cases write the merged table back in the same eval. A merge that left array
    // items beside string keys would be refused by the writer, and the result would start with
    // "error:" instead of "ok:".
    EXPECT_EQ(g.eval(c.code), c.result);
    EXPECT_TRUE(g.log.contains(c.warning));
  }
  // Empty tables fit either shape: nothing is replaced and nothing is said.
  size_t lines = g.log.messages().size();
  // The stored empty a stays empty against the default {1}, so its length is 0 and not 1, and b
  // keeps x although its default is empty.
  EXPECT_EQ(g.eval("quarlo.save.write('e', 1, {a = {}, b = {x = 1}})"
                   " local s = quarlo.save.read('e', 1, {a = {1}, b = {}}) return #s.a, s.b.x"),
            "ok: 0, 1");
  // Starts at the count taken before the eval, since the log still holds the shape warnings of the
  // cases above.
  for (size_t i = lines; i < g.log.messages().size(); ++i) EXPECT_EQ(g.log.messages()[i].find("where the defaults"), std::string::npos);
}

TEST(Save, ArgumentAndStoreErrors) {
  SaveGame g;
  // This good save has to survive the refused writes below that use its name.
  ASSERT_EQ(g.eval("quarlo.save.write('slot', 1, {ok = true})"), "ok:");
  // The limits are tried one step outside: 65 letters where 64 are allowed, and versions -1 and
  // 4294967296 around the range 0..4294967295. A number as the name goes by its text, so 1.5 fails
  // for its dot, while true is refused for its type.
  const struct {
    const char* code;
    const char* error;
  } cases[] = {
      {"quarlo.save.write('a b', 1, {})", "quarlo.save.write: argument 1 (name) must be 1-64 letters, digits, '_' or '-', got \"a b\""},
      {"quarlo.save.write('', 1, {})", "quarlo.save.write: argument 1 (name) must be 1-64 letters, digits, '_' or '-', got \"\""},
      {"quarlo.save.write(string.rep('a', 65), 1, {})",
       "quarlo.save.write: argument 1 (name) must be 1-64 letters, digits, '_' or '-', got \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\""},
      {"quarlo.save.read(1.5, 1)", "quarlo.save.read: argument 1 (name) must be 1-64 letters, digits, '_' or '-', got \"1.5\""},
      {"quarlo.save.exists('é')", "quarlo.save.exists: argument 1 (name) must be 1-64 letters, digits, '_' or '-', got \"é\""},
      {"quarlo.save.delete(true)", "quarlo.save.delete: argument 1 (name) expected string, got boolean"},
      {"quarlo.save.write('slot', -1, {})", "quarlo.save.write: argument 2 (version) expected integer 0..4294967295, got -1"},
      {"quarlo.save.write('slot', 4294967296, {})", "quarlo.save.write: argument 2 (version) expected integer 0..4294967295, got 4294967296"},
      {"quarlo.save.read('slot', 'one')", "quarlo.save.read: argument 2 (version) expected integer, got string"},
      {"quarlo.save.write('slot', 1)", "quarlo.save.write: argument 3 (data) expected table, got nil"},
      {"quarlo.save.write('slot', 1, 5)", "quarlo.save.write: argument 3 (data) expected table, got number"},
      {"quarlo.save.write('slot', 1, {player = {ref = print}})",
       "quarlo.save.write: argument 3 (data) field \"player.ref\" is a function, not serializable"},
      {"quarlo.save.write('slot', 1, {1, x = 2})", "quarlo.save.write: argument 3 (data) mixes integer and string keys, not serializable"},
      {"quarlo.save.read('slot', 1, 'x')", "quarlo.save.read: argument 3 (defaults) expected table, got string"},
  };
  for (const auto& c : cases) EXPECT_EQ(g.eval(c.code), std::string("error: main.tl:1: ") + c.error) << c.code;
  EXPECT_EQ(g.eval("return quarlo.save.read('slot', 1).ok"), "ok: true");  // the failed writes left it intact

  // The temporary stream closes at the end of the statement, so a plain file is on disk before the
  // next line builds a path through it.
  std::ofstream(g.saves.parent_path() / "file") << "x";
  // No folder can be made under a plain file, so the write fails without relying on permissions.
  save::set_save_root(g.saves.parent_path() / "file" / "saves");
  std::string r = g.eval("quarlo.save.write('slot', 1, {})");
  EXPECT_TRUE(r.starts_with("error: main.tl:1: quarlo.save.write: cannot write save \"slot\": ")) << r;
}

TEST(Save, DamagedAndForeignFilesReadAsDefaults) {
  SaveGame g;
  g.raw("text", 1, "not json");
  g.raw("scalar", 1, "5");
  // The brackets balance, so it is the depth of 5000 that is refused, against the limit of 200
  // named in the warning.
  g.raw("deep", 1, std::string(5000, '[') + std::string(5000, ']'));
  // 'text' and 'deep' are given d and return that same table. 'scalar' has no defaults and gives
  // nil, although 5 is valid JSON.
  EXPECT_EQ(g.eval("local d = {} return quarlo.save.read('text', 1, d) == d, quarlo.save.read('scalar', 1), "
                   "quarlo.save.read('deep', 1, d) == d"),
            "ok: true, nil, true");
  EXPECT_TRUE(g.log.contains("[main.lua] save \"text\" v1 is not a JSON table; read as defaults"));
  EXPECT_TRUE(g.log.contains("[main.lua] save \"scalar\" v1 is not a JSON table; read as nil"));
  EXPECT_TRUE(g.log.contains("[main.lua] save \"deep\" v1 nests deeper than 200 levels; read as defaults"));
  // An ofstream makes no folders; this works because raw has already written into saves. Three
  // bytes do not count as a save: exists is false and both modified and read give nil, with no
  // error raised.
  std::ofstream(g.saves / "short.sav") << "QSA";
  EXPECT_EQ(g.eval("return quarlo.save.exists('short'), quarlo.save.modified('short'), quarlo.save.read('short', 1)"),
            "ok: false, nil, nil");
}

TEST(Save, ListingAndDeletion) {
  SaveGame g;
  // Before any write the list is an empty table and delete returns false; neither raises an error.
  EXPECT_EQ(g.eval("return #quarlo.save.list(), quarlo.save.delete('b')"), "ok: 0, false");
  // b is written first, so the list below, with a in front, is not in order of writing.
  ASSERT_EQ(g.eval("quarlo.save.write('b', 2, {x = 1}) quarlo.save.write('a', 7, {})"), "ok:");
  // bytes counts the payload alone: {} is 2 and {"x":1} is 7.
  EXPECT_EQ(g.eval("local l = quarlo.save.list() return #l, l[1].name, l[1].version, l[1].bytes, l[2].name, l[2].bytes, "
                   "math.type(l[2].modified), math.type(quarlo.save.modified('b'))"),
            "ok: 2, a, 7, 2, b, 7, integer, integer");
  EXPECT_EQ(g.eval("return quarlo.save.delete('b'), quarlo.save.exists('b'), quarlo.save.modified('b'), #quarlo.save.list()"),
            "ok: true, false, nil, 1");
}

TEST(Save, TestModeTimesFollowTheTestClock) {
  SaveGame g;
  // Has to be in place before the write, so that the save is stamped from the test clock.
  g.state().test = std::make_shared<TestState>();
  EXPECT_EQ(g.eval("quarlo.save.write('a', 1, {}) return quarlo.save.modified('a') == quarlo.time.unix(), "
                   "math.type(quarlo.save.modified('a')), quarlo.save.list()[1].modified"),
            "ok: true, integer, 1767225600");
  ASSERT_EQ(g.eval("quarlo.save.delete('a')"), "ok:");
  // The time kept for a save goes with it; a leftover entry would outlive the save it belongs to.
  EXPECT_TRUE(g.state().test->save_times.empty());
}

}  // namespace
}  // namespace quarlo::script
