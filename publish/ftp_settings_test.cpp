#include "publish/ftp_settings.h"

#include <gtest/gtest.h>

namespace wareloom {
namespace {

TEST(FtpSettings, HostFileNameJoinsWithNothingBetween) {
  EXPECT_EQ(HostFileNameFor("/www/"), "/www/catalog.htm");
  EXPECT_EQ(HostFileNameFor("www"), "wwwcatalog.htm");
  EXPECT_EQ(HostFileNameFor(""), "catalog.htm");
}

TEST(FtpSettings, PortArgumentSplitsAddressAndPortIntoBytes) {
  EXPECT_EQ(PortArgument(0x7F000001u, 0x1234), "127,0,0,1,18,52");
  EXPECT_EQ(PortArgument(0xC0A80102u, 21), "192,168,1,2,0,21");
}

}  // namespace
}  // namespace wareloom
