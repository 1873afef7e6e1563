#include "quarlo/paths/make_folder.h"

namespace quarlo::paths {

Result<void, std::error_code> make_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return err(ec);
  return {};
}

}  // namespace quarlo::paths
