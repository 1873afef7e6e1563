// make_folder.h: how the programs make a folder they keep files in (the player's data folder, a test
// run's save root and each test's folder): the folder with every missing parent.
#pragma once

#include <filesystem>
#include <system_error>

#include "quarlo/core/result.h"

namespace quarlo::paths {

// Makes `folder` and its missing parents; a folder already there is fine. The error is the system's
// reason (a file in the way, no permission).
[[nodiscard]] Result<void, std::error_code> make_folder(const std::filesystem::path& folder);

}  // namespace quarlo::paths
