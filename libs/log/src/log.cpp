// log.cpp: line writer, filter and output tee of the logging facade.
//
// One mutex guards the output (file, sink, hook): the audio and network threads may log too. The
// filter is read without the lock; it is installed at start-up before those threads exist. The level
// the hook takes past the filter is read without the lock too, so it is atomic.
#include "quarlo/log/log.h"
#include "quarlo/log/stderr_keep.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <mutex>

namespace quarlo::log {
namespace {

struct Logger {
  std::mutex mu;
  Filter filter;
  std::FILE* file = nullptr;
  uint64_t file_bytes = 0;  // written to `file` since set_file
  uint64_t file_cap = 0;    // bytes `file` may take; past it, standard error only
  bool file_full = false;   // the last line went to `file`
  RecordHook hook = nullptr;
  void* hook_user = nullptr;
  std::atomic<Level> hook_unfiltered_from{Level::Off};  // the hook sees this level and worse unfiltered
  LineSink sink = nullptr;
  void* sink_user = nullptr;
  StderrKeep stderr_keep = nullptr;  // while a file is set, the lines standard error also gets; null: all
};

Logger& logger() {
  static Logger* l = new Logger;  // never destroyed: threads may log during process exit
  return *l;
}

bool parse_level(std::string_view s, Level* out) {
  static constexpr struct { std::string_view name; Level level; } names[] = {
      {"off", Level::Off},   {"error", Level::Error}, {"warn", Level::Warn},
      {"info", Level::Info}, {"debug", Level::Debug}, {"trace", Level::Trace},
  };
  for (const auto& n : names) {
    if (s.size() != n.name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < s.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(s[i])) != n.name[i]) same = false;
    if (same) { *out = n.level; return true; }
  }
  return false;
}

// The hook takes the record whatever the filter says.
bool hook_takes_unfiltered(const Logger& l, Level level) {
  Level from = l.hook_unfiltered_from.load(std::memory_order_relaxed);
  return level != Level::Off && from != Level::Off && level <= from;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// `target` covers `name` when equal or when `name` continues with "::" after it.
bool covers(std::string_view target, std::string_view name) {
  if (name.substr(0, target.size()) != target) return false;
  return name.size() == target.size() || name.substr(target.size(), 2) == "::";
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
    case Level::Off: break;
  }
  return "OFF";
}

Filter Filter::parse(std::string_view text) {
  Filter f;
  while (!text.empty()) {
    size_t comma = text.find(',');
    std::string_view piece = trim(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    if (piece.empty()) continue;
    size_t eq = piece.find('=');
    Level level;
    if (eq == std::string_view::npos) {
      if (parse_level(piece, &level)) f.default_ = level;
      else f.directives_.push_back({std::string(piece), Level::Trace});  // a bare target: all of it
      continue;
    }
    std::string_view target = trim(piece.substr(0, eq));
    if (target.empty() || !parse_level(trim(piece.substr(eq + 1)), &level)) continue;
    f.directives_.push_back({std::string(target), level});
  }
  std::stable_sort(f.directives_.begin(), f.directives_.end(),
                   [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
  return f;
}

Level Filter::level_of(std::string_view target) const {
  for (const Directive& d : directives_)
    if (covers(d.target, target)) return d.level;
  return default_;
}

bool Filter::passes(Level level, std::string_view target) const {
  return level != Level::Off && level <= level_of(target);
}

Filter filter_from_env() {
  const char* v = std::getenv("QUARLO_LOG");
  return Filter::parse(v && *v ? v : "info");
}

void set_filter(Filter filter) {
  std::lock_guard lock(logger().mu);
  logger().filter = std::move(filter);
}

bool enabled(Level level, std::string_view target) {
  return logger().filter.passes(level, target) || hook_takes_unfiltered(logger(), level);
}

void set_file(std::FILE* file, uint64_t cap) {
  std::lock_guard lock(logger().mu);
  logger().file = file;
  logger().file_bytes = 0;
  logger().file_cap = cap;
  logger().file_full = false;
}

void set_record_hook(RecordHook hook, void* user, Level unfiltered_from) {
  std::lock_guard lock(logger().mu);
  logger().hook = hook;
  logger().hook_user = user;
  logger().hook_unfiltered_from.store(hook ? unfiltered_from : Level::Off, std::memory_order_relaxed);
}

void set_stderr_keep(StderrKeep keep) {
  std::lock_guard lock(logger().mu);
  logger().stderr_keep = keep;
}

void set_line_sink(LineSink sink, void* user) {
  std::lock_guard lock(logger().mu);
  logger().sink = sink;
  logger().sink_user = user;
}

std::string format_line(std::time_t utc_seconds, Level level, std::string_view target, std::string_view message) {
  std::tm tm{};
  gmtime_r(&utc_seconds, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return fmt::format("[{} {:<5} {}] {}\n", stamp, level_name(level), target, message);
}

namespace {

void write_record(Level level, std::string_view target, std::string_view message, bool shown) {
  Logger& l = logger();
  if (!shown && !hook_takes_unfiltered(l, level)) return;
  std::lock_guard lock(l.mu);
  if (l.hook) l.hook(Record{level, target, message}, l.hook_user);
  if (!shown) return;
  std::string line = format_line(std::time(nullptr), level, target, message);
  if (l.sink) {
    l.sink(line, l.sink_user);
    return;
  }
  // Write failures are ignored: logging never stops the run.
  if (l.file && !l.file_full) {
    std::string_view out = line;
    std::string last;
    if (l.file_bytes + line.size() > l.file_cap) {
      l.file_full = true;
      last = format_line(std::time(nullptr), Level::Warn, "quarlo_log",
                         fmt::format("[log] this file reached its limit of {} bytes; later lines go only to standard error",
                                     l.file_cap));
      out = last;
    }
    l.file_bytes += out.size();
    (void)std::fwrite(out.data(), 1, out.size(), l.file);
    (void)std::fflush(l.file);
  }
  if (l.stderr_keep && !l.file_full && !l.stderr_keep(Record{level, target, message})) return;
  (void)std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

void write(Level level, std::string_view target, std::string_view message) {
  write_record(level, target, message, logger().filter.passes(level, target));
}

bool print_enabled(std::string_view target) {
  return logger().filter.level_of(target) != Level::Off || hook_takes_unfiltered(logger(), Level::Info);
}

void write_print(std::string_view target, std::string_view message) {
  write_record(Level::Info, target, message, logger().filter.level_of(target) != Level::Off);
}

ScopedCapture::ScopedCapture() {
  std::lock_guard lock(logger().mu);
  prev_sink_ = logger().sink;
  prev_user_ = logger().sink_user;
  logger().sink = &ScopedCapture::sink;
  logger().sink_user = this;
}

ScopedCapture::~ScopedCapture() { set_line_sink(prev_sink_, prev_user_); }

void ScopedCapture::sink(std::string_view line, void* user) {
  auto* self = static_cast<ScopedCapture*>(user);
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  self->lines_.emplace_back(line);
}

std::vector<std::string> ScopedCapture::lines() const {
  std::lock_guard lock(logger().mu);
  return lines_;
}

std::vector<std::string> ScopedCapture::messages() const {
  std::vector<std::string> out;
  for (const std::string& line : lines()) {
    size_t close = line.find("] ");
    out.push_back(close == std::string::npos ? line : line.substr(close + 2));
  }
  return out;
}

bool ScopedCapture::contains(std::string_view text) const {
  for (const std::string& m : messages())
    if (m.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace quarlo::log
