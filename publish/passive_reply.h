// The data port a server names in its answer to PASV (227, RFC 959).
#pragma once

#include <string>

namespace wareloom {

// The port of a PASV reply's text: the first six numbers h1,h2,h3,h4,p1,p2
// joined by commas (in parentheses or not) give p1 * 256 + p2. -1 when the
// text holds no such six, when any of them is above 255 (address bytes
// included, though the address is not used), or when the port is 0.
int PasvReplyPort(const std::string& text);

}  // namespace wareloom
