// uri_path.h: a glTF file's relative URI (of a buffer beside it) turned into the file name it stands for.
#pragma once

#include <string>
#include <string_view>

#include "quarlo/core/result.h"

namespace quarlo::anim {

// `uri` with every percent escape (%XX, hex digits of either case) replaced by its byte, as exporters
// write a file name with a space ("my%20mesh.bin"); a '%' that starts no escape stays as it is. An
// escape that gives '/' or a zero byte is refused: no file name holds either, and a decoded '/' would
// split a name the file wrote as one ("%2F decodes to '/', which a file name cannot hold"). The result
// is still a path from the game's files, to be joined and confined like any other.
Result<std::string> uri_file_path(std::string_view uri);

}  // namespace quarlo::anim
