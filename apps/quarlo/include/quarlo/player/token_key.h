// token_key.h: the connect-token key's text forms for --host, read by the network core's token module.
#pragma once

#include "quarlo/net/token.h"

namespace quarlo::player {

using net::TokenKey;
using net::base64_decode;
using net::parse_token_key;

}  // namespace quarlo::player
