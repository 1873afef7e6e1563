// The hash of the check inputs, and the check and compile caches: hits, misses after a changed input,
// failures never stored, separate caches and separate game directories.
#include <gtest/gtest.h>

#include <string>

#include "game_dir.h"
#include "quarlo/core/siphash.h"
#include "quarlo/teal/check_cache.h"

namespace quarlo::teal {
namespace {

using testing::GameDir;

TEST(SipHash13, CheckInputsFeedEachTextWithAnEndByte) {
  EXPECT_EQ(siphash13(""), 0xd1fba762150c532cull);
  EXPECT_EQ(hash_check_inputs("decl", "src", {{"m", "m.tl", "x"}}), 0xd8240dbed97f6976ull);
  // moving a byte from one text to the next changes the hash
  EXPECT_NE(hash_check_inputs("ab", "c", {}), hash_check_inputs("a", "bc", {}));
  EXPECT_NE(hash_check_inputs("", "", {{"m", "", ""}}), hash_check_inputs("", "", {{"", "m", ""}}));
}

const char* kDecl = "local record quarlo\n   log: function(string)\nend\nreturn quarlo\n";
const char* kMain = "local quarlo = require(\"quarlo\")\nlocal util = require(\"util\")\nquarlo.log(util.name)\n";
const char* kUtil = "local record util\n   name: string\nend\nreturn util\n";

struct Counted {
  uint64_t before = teal_driver_calls();
  uint64_t ran() const { return teal_driver_calls() - before; }
};

TEST(TealCheckCache, SecondCheckOfAnUnchangedEntryIsAHit) {
  GameDir game;
  game.write("util.tl", kUtil);
  Counted n;
  ASSERT_TRUE(cached_teal_check(game.root(), "main.tl", kMain, kDecl));
  ASSERT_TRUE(cached_teal_check(game.root(), "main.tl", kMain, kDecl));
  EXPECT_EQ(n.ran(), 1u);
  const CacheEntry& e = thread_check_cache().entries.at({game.root().string(), "main.tl"});
  EXPECT_EQ(e.dependency_names, std::vector<std::string>{"util"});
  EXPECT_EQ(e.text, "");
  // a changed source or declarations text misses
  ASSERT_TRUE(cached_teal_check(game.root(), "main.tl", std::string(kMain) + "\n", kDecl));
  ASSERT_TRUE(cached_teal_check(game.root(), "main.tl", kMain, std::string(kDecl) + "\n"));
  EXPECT_EQ(n.ran(), 3u);
}

TEST(TealCheckCache, ChangedModuleMissesAndRestoringItHitsAgain) {
  GameDir game;
  game.write("util.tl", kUtil);
  ASSERT_TRUE(cached_teal_check(game.root(), "main.tl", kMain, kDecl));
  game.write("util.tl", std::string(kUtil) + " ");
  EXPECT_FALSE(check_cache_lookup(thread_check_cache(), game.root(), "main.tl", kDecl, kMain));
  game.write("util.tl", kUtil);
  EXPECT_TRUE(check_cache_lookup(thread_check_cache(), game.root(), "main.tl", kDecl, kMain));
}

TEST(TealCheckCache, ModuleCreatedLaterMisses) {
  GameDir game;
  game.write("util.tl", kUtil);
  const char* main = "local util = require(\"util\")\nprint(util.name)\n";
  ASSERT_TRUE(cached_teal_check(game.root(), "main.tl", main, kDecl));
  EXPECT_TRUE(check_cache_lookup(thread_check_cache(), game.root(), "main.tl", kDecl, main));
  game.write("util.d.tl", kUtil);  // found before util.tl from now on
  EXPECT_FALSE(check_cache_lookup(thread_check_cache(), game.root(), "main.tl", kDecl, main));
  // and a module that did not resolve at store time counts with empty file and text
  check_cache_store(thread_check_cache(), game.root(), "x.tl", kDecl, "src", {{"gone", "", ""}}, "");
  EXPECT_TRUE(check_cache_lookup(thread_check_cache(), game.root(), "x.tl", kDecl, "src"));
  game.write("gone.lua", "return 1\n");
  EXPECT_FALSE(check_cache_lookup(thread_check_cache(), game.root(), "x.tl", kDecl, "src"));
}

TEST(TealCheckCache, FailedChecksAndCompilesAreNeverStored) {
  GameDir game;
  Counted n;
  const char* bad = "local x: number = 'a'\n";
  EXPECT_FALSE(cached_teal_check(game.root(), "main.tl", bad, kDecl));
  EXPECT_FALSE(cached_teal_check(game.root(), "main.tl", bad, kDecl));
  EXPECT_EQ(n.ran(), 2u);
  EXPECT_EQ(thread_check_cache().entries.count({game.root().string(), "main.tl"}), 0u);
  EXPECT_FALSE(cached_teal_compile(game.root(), "m.tl", "local = 1\n"));
  EXPECT_EQ(thread_compile_cache().entries.count({game.root().string(), "m.tl"}), 0u);
}

TEST(TealCheckCache, CheckAndCompileCachesShareNothing) {
  GameDir game;
  game.write("util.tl", kUtil);
  Counted n;
  ASSERT_TRUE(cached_teal_check(game.root(), "main.tl", kMain, kDecl));
  auto code = cached_teal_compile(game.root(), "main.tl", kMain);
  ASSERT_TRUE(code);
  EXPECT_EQ(n.ran(), 2u);
  auto again = cached_teal_compile(game.root(), "main.tl", kMain);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *code);
  EXPECT_EQ(n.ran(), 2u);
  EXPECT_NE(thread_compile_cache().entries.at({game.root().string(), "main.tl"}).text, "");
}

TEST(TealCheckCache, SameFileInTwoGameDirectoriesHasTwoEntries) {
  GameDir a("_a");
  GameDir b("_b");  // installs the same resolver again
  a.write("util.tl", kUtil);
  b.write("util.tl", kUtil);
  Counted n;
  ASSERT_TRUE(cached_teal_check(a.root(), "main.tl", kMain, kDecl));
  ASSERT_TRUE(cached_teal_check(b.root(), "main.tl", kMain, kDecl));
  EXPECT_EQ(n.ran(), 2u);
  b.write("util.tl", "local record util\n   name: integer\nend\nreturn util\n");
  EXPECT_TRUE(check_cache_lookup(thread_check_cache(), a.root(), "main.tl", kDecl, kMain));
  EXPECT_FALSE(check_cache_lookup(thread_check_cache(), b.root(), "main.tl", kDecl, kMain));
}

TEST(TealCheckCache, EntryThroughBothCaches) {
  GameDir game;
  game.write("util.tl", kUtil);
  EXPECT_EQ(*compile_entry_cached(game.root(), "main.lua", "print(", kDecl), "print(");
  auto failed = compile_entry_cached(game.root(), "main.tl", "local n: integer = 'x'\n", kDecl);
  ASSERT_FALSE(failed);
  EXPECT_EQ(to_string(failed.error().at(0)), "main.tl:1:20: in local declaration: n: got string \"x\", expected integer");
  Counted n;
  ASSERT_TRUE(compile_entry_cached(game.root(), "main.tl", kMain, kDecl));
  ASSERT_TRUE(compile_entry_cached(game.root(), "main.tl", kMain, kDecl));
  EXPECT_EQ(n.ran(), 2u);  // one check and one compile
}

}  // namespace
}  // namespace quarlo::teal
