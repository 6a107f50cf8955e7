// How far an upload has come, as the progress window and wareloom-cli's
// terminal line show it: "1.5 MB of 30.0 MB (5%)". Plain text; one rule for
// both.
#pragma once

#include <cstdint>
#include <string>

namespace wareloom {

// Bytes in kB below one megabyte, else in MB with one decimal.
std::string ByteCountText(int64_t bytes);
// "SENT of TOTAL (P%)"; P rounds down, so 100% means all of it.
std::string ProgressText(int64_t sent, int64_t total);
// The share sent, 0 to 1000.
int ProgressPermille(int64_t sent, int64_t total);

}  // namespace wareloom
