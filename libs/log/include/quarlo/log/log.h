// log.h: the process-wide logging facade: one line format, a level filter read from QUARLO_LOG,
// output to standard error and an optional log file, and a hook that sees each record first.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace quarlo::log {

enum class Level : uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// "ERROR", "WARN", "INFO", "DEBUG" or "TRACE" ("OFF" for Off).
std::string_view level_name(Level level);

struct Record {
  Level level = Level::Info;
  std::string_view target;   // the writer's name ("player", "script") or module path ("quarlo_host::main_loop")
  std::string_view message;  // rendered text
};

// Level filter: comma-separated directives, each a level or `target=level`. A target directive covers
// the target itself and every target below it (`quarlo_host` covers `quarlo_host::main_loop`); the
// longest matching target wins; a bare level sets the default for the rest (info when none is given).
// Unknown levels and empty pieces are skipped.
class Filter {
 public:
  static Filter parse(std::string_view directives);
  bool passes(Level level, std::string_view target) const;
  // The most verbose level that passes for `target` (Off: the filter turns the target off).
  Level level_of(std::string_view target) const;
  Level default_level() const { return default_; }

 private:
  struct Directive {
    std::string target;
    Level level;
  };
  Level default_ = Level::Info;
  std::vector<Directive> directives_;  // sorted by target length, longest first
};

// The filter from QUARLO_LOG; "info" when the variable is unset or empty.
Filter filter_from_env();

// Installs the filter. Not synchronised with writers: set it before other threads log.
void set_filter(Filter filter);
// The record passes the filter or the hook takes it regardless (set_record_hook).
bool enabled(Level level, std::string_view target);

// A log file takes at most this much in one run; a game that logs in a loop must not fill the disk.
inline constexpr uint64_t kMaxLogFileBytes = uint64_t{64} << 20;

// The file half of the output tee (nullptr: standard error only). The facade does not own the file.
// Once `cap` bytes went to this file, it gets one last line saying so, and later lines go to standard
// error only.
void set_file(std::FILE* file, uint64_t cap = kMaxLogFileBytes);

// Called once per record that passes the filter, before its line is written (the player's load watch).
// Records of `unfiltered_from` or more severe reach the hook even when the filter hides their line, so
// a watch on errors keeps working whatever the filter says (Off: only records that pass).
using RecordHook = void (*)(const Record& record, void* user);
void set_record_hook(RecordHook hook, void* user, Level unfiltered_from = Level::Off);

// Replaces the whole output (file and standard error) with a sink; nullptr restores the tee. For tests.
using LineSink = void (*)(std::string_view line, void* user);
void set_line_sink(LineSink sink, void* user);

// "[{timestamp} {level:<5} {target}] {message}\n", the timestamp UTC RFC 3339 with whole seconds.
std::string format_line(std::time_t utc_seconds, Level level, std::string_view target, std::string_view message);

// Filters, runs the hook, then writes one line. Safe from any thread.
void write(Level level, std::string_view target, std::string_view message);

// What a program prints rather than logs (a game's print): an info record of `target` whose line is
// written whatever level the filter gives the target, unless the filter turns the target off.
bool print_enabled(std::string_view target);
void write_print(std::string_view target, std::string_view message);

// Collects the lines written while it lives, in place of the tee; restores the previous sink after.
class ScopedCapture {
 public:
  ScopedCapture();
  ~ScopedCapture();
  ScopedCapture(const ScopedCapture&) = delete;
  ScopedCapture& operator=(const ScopedCapture&) = delete;
  std::vector<std::string> lines() const;     // whole lines, newline removed
  std::vector<std::string> messages() const;  // the message part of each line
  bool contains(std::string_view text) const; // some message contains text

 private:
  static void sink(std::string_view line, void* user);
  LineSink prev_sink_;
  void* prev_user_;
  std::vector<std::string> lines_;
};

}  // namespace quarlo::log

// The one logging macro: QLOG(Info, "player", "[player] data folder {}", path).
// Formats only when the record passes the filter.
#define QLOG(level, target, ...)                                                         \
  do {                                                                                   \
    if (::quarlo::log::enabled(::quarlo::log::Level::level, target))                     \
      ::quarlo::log::write(::quarlo::log::Level::level, target, ::fmt::format(__VA_ARGS__)); \
  } while (0)
