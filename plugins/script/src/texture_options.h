// texture_options.h: the TextureOpts table ({filter, linear, mipmaps}) that the texture-making calls of
// every namespace read into one sampling filter.
#pragma once

#include <string_view>

#include "binding.h"
#include "quarlo/core/texture_codec.h"

namespace quarlo::script {

// "nearest", "linear", "trilinear".
std::string_view texture_filter_name(TextureFilter filter);

// Argument n ("opts"): nil or absent gives Nearest; errors are argument n's.
ArgResult<TextureFilter> read_texture_opts(const CallArgs& args, int n);

}  // namespace quarlo::script
