/*
 * Derives what a table's version byte, flags and field count imply, with no state, file access or
 * order of calls.
 */
#include "engine/dbf/dbf_layout.h"

namespace vestrel {

bool IsAcceptedVersion(uint8_t version) {
  switch (version) {
    case kVersionPlain:
    case kVersionVisualFoxPro:
    case kVersionDBase3Memo:
    case kVersionDBase4Memo:
    case kVersionFoxPro2Memo:
      return true;
    default:
      return false;
  }
}

bool HasMemoFile(uint8_t version, uint8_t flags) {
  return version == kVersionDBase3Memo || version == kVersionDBase4Memo ||
         version == kVersionFoxPro2Memo || (version == kVersionVisualFoxPro && (flags & 0x02) != 0);
}

uint32_t HeaderLength(uint32_t fieldCount, uint8_t version) {
  // The 1 is the terminator byte: a plain table of 5 fields gets 32 + 160 + 1 = 193.
  uint32_t length = kDbfHeaderSize + kDbfDescriptorSize * fieldCount + 1;
  if (version == kVersionVisualFoxPro) length += kVfpBacklinkSize;
  return length;
}

}  // namespace vestrel
