// number_text.cpp: the shortest round-trip digits come from std::to_chars in scientific form (the
// fixed form's shortest is the fewest characters, which for large values means every integer digit,
// 1e23 as 99999999999999991611392); the digits are then laid out in plain decimal around the
// exponent, padded with zeros, so 1e23 reads 100000000000000000000000.
#include "quarlo/core/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace quarlo {
namespace {

template <class T>
std::string plain_shortest(T value) {
  char buf[64];
  if (!std::isfinite(value)) {
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
  }
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));  // [-]d[.ddd]e(+|-)xx
  size_t e = sci.find('e');
  int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
  std::string out, digits;
  for (char c : sci.substr(0, e)) {
    if (c == '-') out += '-';
    else if (c != '.') digits += c;
  }
  int point = exponent + 1;  // digits before the decimal point
  auto count = static_cast<int>(digits.size());
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  } else if (point >= count) {
    out += digits;
    out.append(static_cast<size_t>(point - count), '0');
  } else {
    out.append(digits, 0, static_cast<size_t>(point));
    out += '.';
    out.append(digits, static_cast<size_t>(point));
  }
  return out;
}

}  // namespace

std::string number_text(double value) { return plain_shortest(value); }
std::string number_text(float value) { return plain_shortest(value); }
std::string number_text_nan(double value) { return std::isnan(value) ? "NaN" : plain_shortest(value); }
std::string number_text_nan(float value) { return std::isnan(value) ? "NaN" : plain_shortest(value); }

}  // namespace quarlo
