// number_text.h: numbers in messages and log lines: the shortest decimal that reads back to the same
// value, never with an exponent ("0.1", "2", "1e21" as "1000000000000000000000").
#pragma once

#include <string>

namespace quarlo {

std::string number_text(double value);
std::string number_text(float value);  // shortest for the float, not for its double widening

// number_text with not-a-number written "NaN" (infinities stay "inf" and "-inf", negative zero "-0"):
// the form of the map, image, material, mesh, model and sound messages.
std::string number_text_nan(double value);
std::string number_text_nan(float value);

}  // namespace quarlo
