#include "quarlo/core/number_text.h"

#include <charconv>
#include <cmath>

namespace quarlo {
namespace {

template <class T>
std::string fixed_shortest(T value) {
  char buf[400];  // the longest fixed form of a double (denormals, 1e308) fits
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return std::string(buf, res.ptr);
}

}  // namespace

std::string number_text(double value) { return fixed_shortest(value); }
std::string number_text(float value) { return fixed_shortest(value); }
std::string number_text_nan(double value) { return std::isnan(value) ? "NaN" : fixed_shortest(value); }
std::string number_text_nan(float value) { return std::isnan(value) ? "NaN" : fixed_shortest(value); }

}  // namespace quarlo
