// upper_case.h: full Unicode upper case of UTF-8 text, where one character may become several.
#pragma once

#include <string>
#include <string_view>

namespace quarlo::ui {

// Bytes that are not well-formed UTF-8 are copied through unchanged.
std::string upper_case(std::string_view text);

}  // namespace quarlo::ui
