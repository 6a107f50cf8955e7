/*
 * Checks how a remote directory and the file name are joined, and how an address and port are
 * split for PORT.
 */
#include "publish/ftp_settings.h"

#include <gtest/gtest.h>

namespace wareloom {
namespace {

TEST(FtpSettings, HostFileNamePutsTheFileInsideTheRemoteDirectory) {
  struct Case {
    const char* dir;
    const char* stored;
  };
  const Case cases[] = {
      {"", "catalog.htm"},
      {"www", "www/catalog.htm"},
      {"www/", "www/catalog.htm"},
      {"/www/", "/www/catalog.htm"},
      {"shop/www", "shop/www/catalog.htm"},
      {"/", "/catalog.htm"},
  };
  for (const Case& c : cases) EXPECT_EQ(HostFileNameFor(c.dir), c.stored) << "'" << c.dir << "'";
}

TEST(FtpSettings, PortArgumentSplitsAddressAndPortIntoBytes) {
  // The two port bytes differ (0x12 is 18, 0x34 is 52), so swapping them would fail here.
  EXPECT_EQ(PortArgument(0x7F000001u, 0x1234), "127,0,0,1,18,52");
  EXPECT_EQ(PortArgument(0xC0A80102u, 21), "192,168,1,2,0,21");
}

}  // namespace
}  // namespace wareloom
