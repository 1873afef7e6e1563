// log_file.cpp: the data folder, its folder name and the log file. The logger is the logging facade;
// here it gets its filter, its file and the load watch as the hook that sees each record first.
#include "quarlo/player/log_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fmt/format.h>
#include <utf8proc.h>

#include "alphabetic.h"
#include "quarlo/core/utf8.h"
#include "quarlo/log/log.h"
#include "quarlo/log/stderr_keep.h"
#include "quarlo/paths/make_folder.h"
#include "quarlo/player/load_watch.h"

namespace quarlo::player {

namespace fs = std::filesystem;

#if defined(_WIN32)
const std::string_view os_name = "windows";
#elif defined(__APPLE__)
const std::string_view os_name = "macos";
#else
const std::string_view os_name = "linux";
#endif

namespace {

constexpr std::string_view reserved_names[] = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9",
};

constexpr size_t max_folder_chars = 64;
constexpr size_t max_folder_bytes = 255;  // the usual file system limit on one name

// Alphabetic characters (letters with the marks that spell them, letter numbers), numbers and the
// nine allowed punctuation characters.
bool kept_in_folder_name(utf8proc_int32_t c) {
  if (c < 0x80 && std::strchr(" -_.'()+&", static_cast<char>(c)) != nullptr && c != 0) return true;
  if (c >= 0 && is_alphabetic(static_cast<char32_t>(c))) return true;
  switch (utf8proc_category(c)) {
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO: return true;
    default: return false;
  }
}

size_t utf8_length(utf8proc_int32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// The code points of `text`; an ill-formed byte counts as U+FFFD.
std::vector<utf8proc_int32_t> code_points(std::string_view text) {
  std::vector<utf8proc_int32_t> out;
  auto bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  size_t at = 0;
  while (at < text.size()) {
    utf8proc_int32_t c = 0xFFFD;
    utf8proc_ssize_t n = utf8proc_iterate(bytes + at, static_cast<utf8proc_ssize_t>(text.size() - at), &c);
    if (n <= 0) {
      n = 1;
      c = 0xFFFD;
    }
    out.push_back(c);
    at += static_cast<size_t>(n);
  }
  return out;
}

std::string utf8_text(const std::vector<utf8proc_int32_t>& points) {
  std::string out;
  for (utf8proc_int32_t c : points) {
    utf8proc_uint8_t buf[4];
    out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(utf8proc_encode_char(c, buf)));
  }
  return out;
}

// The code points of `text` composed (NFC), so that a letter typed as a base and a combining mark
// names the same folder as its precomposed form.
std::vector<utf8proc_int32_t> composed_code_points(std::string_view text) {
  std::string valid = utf8_text(code_points(text));
  utf8proc_uint8_t* composed = nullptr;
  utf8proc_ssize_t n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(valid.data()),
                                    static_cast<utf8proc_ssize_t>(valid.size()), &composed,
                                    static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  if (n < 0) return code_points(valid);  // out of memory only: the input is well-formed
  std::vector<utf8proc_int32_t> out = code_points({reinterpret_cast<const char*>(composed), static_cast<size_t>(n)});
  std::free(composed);
  return out;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// An environment variable's value; an empty value counts as unset.
std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

// Standard error's share of a run without QUARLO_LOG: warnings, errors and the game's own lines (print
// and quarlo.log, "[<entry file>] ..." under "script"); the engine's detail stays in the log file.
bool brief_stderr_line(const log::Record& r) {
  if (r.level <= log::Level::Warn) return true;
  if (r.target != "script" || !r.message.starts_with('[')) return false;
  std::string_view label = r.message.substr(1, r.message.find(']') - 1);  // the game's entry file
  return label.ends_with(".lua") || label.ends_with(".tl");
}

}  // namespace

std::string display_path(const fs::path& path) {
  const std::string& bytes = path.native();
  return utf8::decode_lossy({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

std::string game_folder_name(std::string_view name) {
  // Anything else becomes a space, then runs of spaces collapse and the ends lose theirs.
  std::vector<utf8proc_int32_t> collapsed;
  for (utf8proc_int32_t c : composed_code_points(name)) {
    if (!kept_in_folder_name(c)) c = ' ';
    if (c == ' ' && (collapsed.empty() || collapsed.back() == ' ')) continue;
    collapsed.push_back(c);
  }
  if (!collapsed.empty() && collapsed.back() == ' ') collapsed.pop_back();
  // At most 64 characters and at most 255 bytes, cut between characters. The "_" of a reserved name
  // still fits: such a name starts with four ASCII bytes, so it has at most 244.
  if (collapsed.size() > max_folder_chars) collapsed.resize(max_folder_chars);
  size_t bytes = 0;
  for (utf8proc_int32_t c : collapsed) bytes += utf8_length(c);
  while (bytes > max_folder_bytes) {
    bytes -= utf8_length(collapsed.back());
    collapsed.pop_back();
  }
  auto trimmed = [](utf8proc_int32_t c) { return c == ' ' || c == '.'; };
  size_t first = 0, last = collapsed.size();
  while (first < last && trimmed(collapsed[first])) ++first;
  while (last > first && trimmed(collapsed[last - 1])) --last;
  std::string folder = utf8_text({collapsed.begin() + static_cast<std::ptrdiff_t>(first),
                                  collapsed.begin() + static_cast<std::ptrdiff_t>(last)});
  if (folder.empty()) return "Game";
  std::string_view stem = std::string_view(folder).substr(0, folder.find('.'));
  for (std::string_view reserved : reserved_names)
    if (equal_ignoring_ascii_case(stem, reserved)) return folder + "_";
  return folder;
}

std::optional<fs::path> user_data_dir(std::string_view os, std::string_view folder) {
  std::optional<fs::path> base;
  if (os == "windows") {
    if (auto appdata = env_value("APPDATA")) base = fs::path(*appdata);
  } else if (os == "macos") {
    if (auto home = env_value("HOME")) base = fs::path(*home) / "Library" / "Application Support";
  } else if (auto xdg = env_value("XDG_DATA_HOME"); xdg && xdg->front() == '/') {
    base = fs::path(*xdg);
  } else if (auto home = env_value("HOME")) {
    base = fs::path(*home) / ".local" / "share";
  }
  if (!base) return std::nullopt;
  return *base / fs::path(std::string(folder));
}

Result<void> make_data_folder(const fs::path& folder) {
  auto made = paths::make_folder(folder);
  if (!made) return err(fmt::format("{}: {}", display_path(folder), made.error().message()));
  return {};
}

Result<std::FILE*> open_log_file(const fs::path& path, bool append) {
  if (path.has_parent_path()) {
    if (auto made = make_data_folder(path.parent_path()); !made) return err(std::move(made.error()));
  }
  if (!append) {
    std::error_code ec;
    if (fs::is_regular_file(path, ec)) fs::rename(path, path.parent_path() / "player.previous.log", ec);
    // A failed rename is not reported: the new log then replaces the old one.
  }
  // "e": the descriptor is closed on exec, so the error-scene child does not inherit it.
  std::FILE* file = std::fopen(path.c_str(), append ? "ae" : "we");
  if (file == nullptr) return err(fmt::format("{}: {}", display_path(path), std::strerror(errno)));
  return file;
}

void keep_brief_stderr() {
  const char* env = std::getenv("QUARLO_LOG");
  log::set_stderr_keep(env && *env ? nullptr : &brief_stderr_line);
}

Result<void> start_logger(const fs::path& path, bool append) {
  auto file = open_log_file(path, append);
  log::set_filter(log::filter_from_env());
  log::set_file(file ? *file : nullptr);
  if (file) keep_brief_stderr();
  else log::set_stderr_keep(nullptr);  // no file: standard error is the only place for every line
  // The load watch sees every error, so a filter that hides the script's lines cannot hide a failed load.
  watch_loads_in_log();
  if (!file) return err(std::move(file.error()));
  return {};
}

}  // namespace quarlo::player
