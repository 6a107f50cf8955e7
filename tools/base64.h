// Base64 (RFC 4648, with padding) for the binary memos of a dump.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace wareloom {

void AppendBase64(std::string& out, const uint8_t* data, size_t size);
// False for text that is not padded base64 (blanks and line ends are not
// accepted either).
bool DecodeBase64(std::string_view text, std::string* out);

}  // namespace wareloom
