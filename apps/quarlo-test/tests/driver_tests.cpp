// driver_tests.cpp: quarlo-test end to end on a fixture game: the exact report and exit status.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

struct Outcome {
  std::string out;
  int status = -1;
};

Outcome run(const std::string& args) {
  std::string command = std::string(QUARLO_TEST_EXE) + " " + args + " 2>/dev/null";
  Outcome o;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return o;
  char buf[4096];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) o.out.append(buf, n);
  int raw = pclose(pipe);
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return o;
}

const std::string kFixture = std::string(QUARLO_FIXTURE_DIR) + "/fixture";

}  // namespace

TEST(QuarloTest, ReportsEveryTestOfEveryFileInOrder) {
  struct Case {
    const char* name;
    std::string args;
    std::string out;
    int status;
  } cases[] = {
      {"the default files, sorted", kFixture,
       "ok confirm scores\nok seed\nok passes\nFAIL fails: tests/b_mixed.tl:9: sum: expected 3, got 2\n"
       "FAIL tests/c_broken.lua: tests/c_broken.lua:1: syntax error near 'is'\n",
       1},
      {"named files only, all passing", kFixture + " tests/a_pass.lua", "ok confirm scores\nok seed\n", 0},
      {"the seed option", "--seed=7 " + kFixture + " tests/a_pass.lua",
       "ok confirm scores\nFAIL seed: tests/a_pass.lua:8: expected 1, got 7\n", 1},
      {"a file outside the game directory cannot start", kFixture + " ../escape.lua",
       "FAIL ../escape.lua: path '../escape.lua' leads outside the game directory", 1},
      {"a bad command line", "--frames=3 " + kFixture, "", 2},
      {"no game directory", "", "", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = run(c.args);
    if (std::string(c.name).starts_with("a file outside")) EXPECT_TRUE(o.out.starts_with(c.out)) << o.out;
    else EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.status, c.status);
  }
}
