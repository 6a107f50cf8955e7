/*
 * Checks the accepted version bytes and the header length against literal numbers, so a changed
 * size or version fails here.
 */
#include "engine/dbf/dbf_layout.h"

#include <gtest/gtest.h>

namespace vestrel {
namespace {

TEST(DbfLayout, AcceptsExactlyTheFiveVersionBytes) {
  int accepted = 0;
  // Tries all 256 values, so a sixth version fails even if the lists below miss it.
  for (int v = 0; v < 256; ++v) accepted += IsAcceptedVersion(static_cast<uint8_t>(v));
  EXPECT_EQ(accepted, 5);
  for (uint8_t v : {0x03, 0x30, 0x83, 0x8B, 0xF5}) EXPECT_TRUE(IsAcceptedVersion(v)) << int(v);
  for (uint8_t v : {0x02, 0x31, 0x32, 0x8C}) EXPECT_FALSE(IsAcceptedVersion(v)) << int(v);
}

TEST(DbfLayout, HeaderLengthCountsDescriptorsTerminatorAndBacklink) {
  EXPECT_EQ(HeaderLength(5, kVersionPlain), 32u * 5 + 33);
  EXPECT_EQ(HeaderLength(1, kVersionVisualFoxPro), 32u + 33 + 263);
}

}  // namespace
}  // namespace vestrel
