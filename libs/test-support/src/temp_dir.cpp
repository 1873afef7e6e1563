// temp_dir.cpp: scratch folders made with mkdtemp, so parallel test runs never share one.
#include "quarlo/testing/temp_dir.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

namespace quarlo::testing {

TempDir::TempDir(std::string_view tag) {
  std::string name = "quarlo-" + std::string(tag) + "-XXXXXX";
  for (char& c : name) if (c == '/') c = '_';  // a parameterised test's name holds slashes
  std::string pattern = (std::filesystem::temp_directory_path() / name).string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror(pattern.c_str());
    std::abort();  // a test without its folder would write somewhere shared
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace quarlo::testing
