// fresh_file.h: files that never replace one already there: a new file under a name nobody used, and
// a move onto a name only while that name is free.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

#include "quarlo/core/result.h"

namespace quarlo {

// Creates an empty file `<dir>/<prefix><six random letters or digits><suffix>` that did not exist
// (O_EXCL, mode 0666 less the umask) and returns its path; `dir` must exist. The file is held among the
// run's temporaries (run_temporaries.h): a process the watchdog ends removes it unless it was released.
[[nodiscard]] Result<std::filesystem::path, std::error_code> create_fresh_file(const std::filesystem::path& dir,
                                                                               std::string_view prefix,
                                                                               std::string_view suffix);

// Gives `from` the name `to` when no file has it: a hard link, then the old name removed, so a file
// that appears at `to` meanwhile is never replaced (it fails with EEXIST, `from` untouched).
[[nodiscard]] Result<void, std::error_code> move_unless_taken(const std::filesystem::path& from,
                                                             const std::filesystem::path& to);

}  // namespace quarlo
