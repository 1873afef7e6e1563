// files.h: whole-file reads and writes for tests; a write makes the missing parent folders.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarlo::testing {

void write_file(const std::filesystem::path& path, std::string_view bytes);
void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// The file's bytes, empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

inline std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace quarlo::testing
