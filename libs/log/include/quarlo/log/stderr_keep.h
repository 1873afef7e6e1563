// stderr_keep.h: which lines standard error takes (the brief standard error of the player, whose log
// file takes every line, and of quarlo-host-run).
#pragma once

#include "quarlo/log/log.h"

namespace quarlo::log {

// Which of the lines that pass the filter standard error gets (nullptr: all of them, the default). Once
// a log file is full, every line goes to standard error, the only place left for it.
using StderrKeep = bool (*)(const Record& record);
void set_stderr_keep(StderrKeep keep);

}  // namespace quarlo::log
