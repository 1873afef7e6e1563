// path.cpp: the path data parser.
//
// Grammar (bytes, examined one at a time):
//   path     = sep* (command sep*)*
//   command  = letter args (sep* args)*        a letter may repeat implicitly with its next argument group
//   number   = sign? digit* ("." digit*)? (("e" | "E") sign? digit+)?   at least one digit before the exponent
//   flag     = "0" | "1"                        taken alone, so arc flags may be packed ("015 5")
//   sep      = tab | line feed | carriage return | space | comma
// A relative letter offsets every point of one repetition by the current point at its start. The only
// backtrack: an exponent marker with no digit after it is left for the caller.
#include "quarlo/ui_components/icons/path.h"

#include <charconv>
#include <cmath>
#include <optional>

namespace quarlo::ui {
namespace {

constexpr std::string_view kExpectedCommand = "expected a path command";
constexpr std::string_view kUnknownCommand = "unknown path command";
constexpr std::string_view kMustStartWithMove = "path data must start with a move";
constexpr std::string_view kExpectedNumber = "expected a number";
constexpr std::string_view kOutOfRange = "number out of range";
constexpr std::string_view kMalformed = "malformed number";
constexpr std::string_view kExpectedFlag = "expected an arc flag (0 or 1)";
constexpr std::string_view kUnexpected = "unexpected character";

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_command(char c) { return std::string_view("MmLlHhVvCcSsQqTtAaZz").find(c) != std::string_view::npos; }

// Whether an out-of-range decimal is too large (else it is too small, and reads as zero): the power of
// ten of its first non-zero digit, exponent included, is not negative.
bool too_large(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  int64_t mag = 0;
  bool found = false;
  int64_t int_digits = 0;
  for (; i < text.size() && is_digit(text[i]); ++i) {
    if (!found && text[i] != '0') found = true;
    if (found) ++int_digits;
  }
  if (found) mag = int_digits - 1;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && is_digit(text[i]); ++i) {
      if (!found) {
        --mag;
        if (text[i] != '0') found = true;
      }
    }
  }
  int64_t e = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    const bool neg = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    for (; i < text.size() && is_digit(text[i]); ++i) e = std::min<int64_t>(e * 10 + (text[i] - '0'), int64_t(1) << 40);
    if (neg) e = -e;
  }
  return mag + e >= 0;
}

struct Parser {
  std::string_view in;
  size_t pos = 0;
  Vec2 current;
  Vec2 start;
  char letter = 0;
  std::optional<Vec2> cubic_control;  // second control of the previous C or S
  std::optional<Vec2> quad_control;   // control of the previous Q or T
  std::vector<PathCmd> out;
  std::optional<PathError> error;

  void skip_separators() {
    while (pos < in.size()) {
      const char c = in[pos];
      if (c != '\t' && c != '\n' && c != '\r' && c != ' ' && c != ',') break;
      ++pos;
    }
  }

  bool fail(std::string_view message, size_t at) {
    error = PathError{message, at};
    return false;
  }

  bool parse_number(float& v) {
    skip_separators();
    const size_t first = pos;
    if (pos < in.size() && (in[pos] == '+' || in[pos] == '-')) ++pos;
    bool digits = false;
    while (pos < in.size() && is_digit(in[pos])) ++pos, digits = true;
    if (pos < in.size() && in[pos] == '.') {
      ++pos;
      while (pos < in.size() && is_digit(in[pos])) ++pos, digits = true;
    }
    if (!digits) {
      pos = first;
      return fail(kExpectedNumber, first);
    }
    if (pos < in.size() && (in[pos] == 'e' || in[pos] == 'E')) {
      const size_t e = pos++;
      if (pos < in.size() && (in[pos] == '+' || in[pos] == '-')) ++pos;
      bool exp_digits = false;
      while (pos < in.size() && is_digit(in[pos])) ++pos, exp_digits = true;
      if (!exp_digits) pos = e;
    }
    // from_chars takes no leading plus.
    const size_t skip = in[first] == '+' ? 1 : 0;
    const char* b = in.data() + first + skip;
    const char* end = in.data() + pos;
    const auto r = std::from_chars(b, end, v);
    if (r.ec == std::errc::result_out_of_range) {
      if (too_large(std::string_view(b, size_t(end - b)))) return fail(kOutOfRange, first);
      v = in[first] == '-' ? -0.0f : 0.0f;
      return true;
    }
    if (r.ec != std::errc() || r.ptr != end) return fail(kMalformed, first);
    if (!std::isfinite(v)) return fail(kOutOfRange, first);
    return true;
  }

  bool parse_point(Vec2& p) { return parse_number(p.x) && parse_number(p.y); }

  bool parse_flag(bool& f) {
    skip_separators();
    if (pos < in.size() && (in[pos] == '0' || in[pos] == '1')) {
      f = in[pos++] == '1';
      return true;
    }
    return fail(kExpectedFlag, pos);
  }

  bool starts_number() {
    skip_separators();
    if (pos >= in.size()) return false;
    const char c = in[pos];
    return is_digit(c) || c == '+' || c == '-' || c == '.';
  }

  void emit(PathCmd cmd) {
    out.push_back(cmd);
    if (cmd.kind != PathCmdKind::Close) current = cmd.to;
  }

  // One repetition of the current letter; false on error.
  bool command() {
    const bool rel = letter >= 'a';
    const Vec2 base = rel ? current : Vec2{};
    auto abs = [&](Vec2 p) { return Vec2{base.x + p.x, base.y + p.y}; };
    auto reflect = [&](const std::optional<Vec2>& c) {
      return c ? Vec2{2 * current.x - c->x, 2 * current.y - c->y} : current;
    };
    std::optional<Vec2> next_cubic, next_quad;
    PathCmd cmd;
    switch (letter | 0x20) {
      case 'm': {
        Vec2 p;
        if (!parse_point(p)) return false;
        cmd.kind = PathCmdKind::MoveTo;
        cmd.to = abs(p);
        start = cmd.to;
        letter = rel ? 'l' : 'L';
        break;
      }
      case 'l': {
        Vec2 p;
        if (!parse_point(p)) return false;
        cmd.kind = PathCmdKind::LineTo;
        cmd.to = abs(p);
        break;
      }
      case 'h': {
        float x;
        if (!parse_number(x)) return false;
        cmd.kind = PathCmdKind::LineTo;
        cmd.to = {rel ? current.x + x : x, current.y};
        break;
      }
      case 'v': {
        float y;
        if (!parse_number(y)) return false;
        cmd.kind = PathCmdKind::LineTo;
        cmd.to = {current.x, rel ? current.y + y : y};
        break;
      }
      case 'c': {
        Vec2 a, b, p;
        if (!parse_point(a) || !parse_point(b) || !parse_point(p)) return false;
        cmd = PathCmd{PathCmdKind::CubicTo, abs(a), abs(b), abs(p)};
        next_cubic = cmd.c2;
        break;
      }
      case 's': {
        Vec2 b, p;
        if (!parse_point(b) || !parse_point(p)) return false;
        cmd = PathCmd{PathCmdKind::CubicTo, reflect(cubic_control), abs(b), abs(p)};
        next_cubic = cmd.c2;
        break;
      }
      case 'q': {
        Vec2 c, p;
        if (!parse_point(c) || !parse_point(p)) return false;
        cmd = PathCmd{PathCmdKind::QuadTo, abs(c), {}, abs(p)};
        next_quad = cmd.c1;
        break;
      }
      case 't': {
        Vec2 p;
        if (!parse_point(p)) return false;
        cmd = PathCmd{PathCmdKind::QuadTo, reflect(quad_control), {}, abs(p)};
        next_quad = cmd.c1;
        break;
      }
      case 'a': {
        float rx, ry, rot;
        bool large, sweep;
        Vec2 p;
        if (!parse_number(rx) || !parse_number(ry) || !parse_number(rot) || !parse_flag(large) ||
            !parse_flag(sweep) || !parse_point(p))
          return false;
        cmd.kind = PathCmdKind::ArcTo;
        cmd.rx = std::fabs(rx);
        cmd.ry = std::fabs(ry);
        cmd.rotation = rot;
        cmd.large_arc = large;
        cmd.sweep = sweep;
        cmd.to = abs(p);
        break;
      }
      default:  // z
        cmd.kind = PathCmdKind::Close;
        current = start;
        break;
    }
    cubic_control = next_cubic;
    quad_control = next_quad;
    emit(cmd);
    return true;
  }

  bool run() {
    for (;;) {
      skip_separators();
      if (pos >= in.size()) return true;
      const char c = in[pos];
      if (is_letter(c)) {
        if (!is_command(c)) return fail(kUnknownCommand, pos);
        letter = c;
        ++pos;
      } else if (letter == 0 || (letter | 0x20) == 'z') {
        return fail(kExpectedCommand, pos);
      }
      if (out.empty() && (letter | 0x20) != 'm') return fail(kMustStartWithMove, pos);
      if (!command()) return false;
      if ((letter | 0x20) == 'z' || starts_number()) continue;
      skip_separators();
      if (pos < in.size() && !is_letter(in[pos])) return fail(kUnexpected, pos);
    }
  }
};

}  // namespace

Result<std::vector<PathCmd>, PathError> parse_path(std::string_view data) {
  Parser p;
  p.in = data;
  if (!p.run()) return err(*p.error);
  return std::move(p.out);
}

}  // namespace quarlo::ui
