// file_size_signal.h: a file-size limit (RLIMIT_FSIZE, `ulimit -f`) seen as a failed write rather than
// as a signal that ends the program.
#pragma once

namespace quarlo {

// Ignores SIGXFSZ for the whole process, so a write past the file-size limit fails with EFBIG and the
// code that wrote it reports the failure (a recording removes what it wrote and says why) instead of
// the process dying in the middle of the write. A program's entry calls it once. An ignored signal
// is inherited by the programs this one starts: those that must keep the default (ffmpeg) are started
// with it.
void ignore_file_size_signal();

}  // namespace quarlo
