// main.cpp: quarlo-test's entry.
#include <string>
#include <vector>

#include "quarlo/core/file_size_signal.h"
#include "quarlo/core/stop_signals.h"
#include "quarlo/test_driver/test_driver.h"

int main(int argc, char** argv) {
  quarlo::install_stop_signals();
  quarlo::ignore_file_size_signal();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return quarlo::test_driver::test_driver_main(args);
}
