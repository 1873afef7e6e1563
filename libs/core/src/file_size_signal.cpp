// file_size_signal.cpp: SIGXFSZ ignored for the process.
#include "quarlo/core/file_size_signal.h"

#include <csignal>

namespace quarlo {

void ignore_file_size_signal() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace quarlo
