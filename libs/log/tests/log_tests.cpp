#include "quarlo/log/log.h"

#include <gtest/gtest.h>

namespace quarlo::log {
namespace {

TEST(LogLine, FormatMatchesTheLineLayout) {
  // 2026-01-31T18:05:09Z
  std::string line = format_line(1769882709, Level::Warn, "player", "[player] hello");
  EXPECT_EQ(line, "[2026-01-31T18:05:09Z WARN  player] [player] hello\n");
  EXPECT_EQ(format_line(0, Level::Error, "quarlo_host::main_loop", "x"),
            "[1970-01-01T00:00:00Z ERROR quarlo_host::main_loop] x\n");
}

TEST(LogFilter, DirectivesTable) {
  struct Case {
    const char* directives;
    Level level;
    const char* target;
    bool passes;
  } cases[] = {
      {"", Level::Info, "player", true},
      {"", Level::Debug, "player", false},
      {"info", Level::Warn, "script", true},
      {"warn", Level::Info, "script", false},
      {"info,script=debug", Level::Debug, "script", true},
      {"info,script=debug", Level::Debug, "player", false},
      {"quarlo_host=trace", Level::Trace, "quarlo_host::main_loop", true},
      {"quarlo_host=trace", Level::Trace, "quarlo_hostile", false},
      {"quarlo_host=error,quarlo_host::main_loop=debug", Level::Debug, "quarlo_host::main_loop", true},
      {"quarlo_host=error,quarlo_host::main_loop=debug", Level::Info, "quarlo_host::loader", false},
      {"script=off", Level::Error, "script", false},
      {"DEBUG", Level::Debug, "x", true},
      {"bogus=loud, ,warn", Level::Info, "bogus", false},
      {"script", Level::Trace, "script", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.directives) + " / " + c.target);
    EXPECT_EQ(Filter::parse(c.directives).passes(c.level, c.target), c.passes);
  }
}

struct HookSeen {
  std::vector<std::string> messages;
};

TEST(LogWrite, HookSeesPassingRecordsBeforeTheLine) {
  set_filter(Filter::parse("info"));
  HookSeen seen;
  set_record_hook([](const Record& r, void* u) { static_cast<HookSeen*>(u)->messages.emplace_back(r.message); },
                  &seen);
  {
    ScopedCapture capture;
    QLOG(Info, "script", "[script] {} + {}", 1, 2);
    QLOG(Debug, "script", "[script] hidden");
    ASSERT_EQ(capture.messages().size(), 1u);
    EXPECT_EQ(capture.messages()[0], "[script] 1 + 2");
    EXPECT_TRUE(capture.contains("1 + 2"));
  }
  set_record_hook(nullptr, nullptr);
  ASSERT_EQ(seen.messages.size(), 1u);
  EXPECT_EQ(seen.messages[0], "[script] 1 + 2");
}

TEST(LogWrite, HookTakesErrorsTheFilterHides) {
  set_filter(Filter::parse("info,script=off"));
  HookSeen seen;
  set_record_hook([](const Record& r, void* u) { static_cast<HookSeen*>(u)->messages.emplace_back(r.message); },
                  &seen, Level::Error);
  {
    ScopedCapture capture;
    QLOG(Error, "script", "hidden error");
    QLOG(Warn, "script", "hidden warning");
    QLOG(Info, "player", "shown");
    EXPECT_EQ(capture.messages(), std::vector<std::string>{"shown"});  // the hidden error writes no line
  }
  set_record_hook(nullptr, nullptr);
  EXPECT_FALSE(enabled(Level::Error, "script"));  // without the hook the filter alone decides again
  set_filter(Filter::parse("info"));
  EXPECT_EQ(seen.messages, (std::vector<std::string>{"hidden error", "shown"}));
}

// A game's print passes whatever level the filter gives its target, and only a target turned off
// hides it; a logged line of the same level keeps to the filter.
TEST(LogWrite, APrintPassesEveryLevelUnlessItsTargetIsOff) {
  struct Case {
    const char* directives;
    bool printed;
  } cases[] = {
      {"info", true}, {"warn", true}, {"error", true}, {"info,script=warn", true},
      {"script=off", false}, {"off", false}, {"off,script=error", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directives);
    set_filter(Filter::parse(c.directives));
    ScopedCapture capture;
    EXPECT_EQ(print_enabled("script"), c.printed);
    if (print_enabled("script")) write_print("script", "[main.lua] printed");
    QLOG(Info, "script", "[main.lua] logged");
    EXPECT_EQ(capture.contains("printed"), c.printed);
    EXPECT_EQ(capture.contains("logged"), Filter::parse(c.directives).passes(Level::Info, "script"));
  }
  set_filter(Filter::parse("info"));
}

// The message part of each line of the file, read from its start.
std::vector<std::string> file_messages(std::FILE* f) {
  std::rewind(f);
  std::vector<std::string> out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, f)) {
    std::string line(buf);
    out.push_back(line.substr(line.find("] ") + 2, line.size() - line.find("] ") - 3));
  }
  return out;
}

TEST(LogWrite, FileStopsAtItsCapWithOneLastLine) {
  set_filter(Filter::parse("info"));
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  const std::string line = format_line(0, Level::Info, "game", "[game] line 0");
  set_file(f, 3 * line.size());  // room for three lines, not four
  for (int i = 0; i < 6; ++i) QLOG(Info, "game", "[game] line {}", i);
  set_file(nullptr);
  EXPECT_EQ(file_messages(f), (std::vector<std::string>{
                                  "[game] line 0", "[game] line 1", "[game] line 2",
                                  fmt::format("[log] this file reached its limit of {} bytes; later lines go only to "
                                              "standard error",
                                              3 * line.size()),
                              }));
  std::fclose(f);
}

}  // namespace
}  // namespace quarlo::log
