// stderr_keep.h: which lines standard error takes while a log file takes them all (the player's brief
// standard error).
#pragma once

#include "quarlo/log/log.h"

namespace quarlo::log {

// While a log file takes every line, which of them standard error also gets (nullptr: all of them, the
// default). Without a file, or once the file is full, every line goes to standard error.
using StderrKeep = bool (*)(const Record& record);
void set_stderr_keep(StderrKeep keep);

}  // namespace quarlo::log
