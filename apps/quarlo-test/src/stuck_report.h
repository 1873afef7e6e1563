// stuck_report.h: what quarlo-test says when the watchdog ends a run stuck in a call that cannot be
// stopped: the report lines of the file in progress so far and a FAIL line for what was running.
#pragma once

#include <string>
#include <vector>

#include "quarlo/core/stop_flag.h"
#include "quarlo/script/test_runner.h"

namespace quarlo::test_driver {

// A test file's engines begin: what the watchdog would report is this file's top level, no result yet.
void note_file_started(const std::string& file, double time_limit);
// The file's progress, after a test started or ended and as its engine closes (main thread): the
// results of its earlier engines, then those of `runner`, and the test it is running.
void note_progress(const std::vector<script::TestResult>& earlier, const script::TestRunner& runner);

// The watchdog's handler (user unused): prints the noted lines and the FAIL line of the stuck test (or
// of the file, when its top level or its engine's close is stuck) on standard output, says on standard
// error why the run ends, and gives exit code 1.
int end_stuck_test_run(StopCause cause, void* user);

}  // namespace quarlo::test_driver
