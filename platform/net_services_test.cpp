#include "platform/net_services.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace platform {
namespace {

TEST(NetServices, NamesTheTableListsGiveTheirPortOthersMinusOne) {
  EXPECT_EQ(TcpServicePort("no-such-service-here"), -1);
  EXPECT_EQ(TcpServicePort(""), -1);
  if (access("/etc/services", R_OK) != 0) GTEST_SKIP() << "no /etc/services on this system";
  EXPECT_EQ(TcpServicePort("ftp"), 21);
  EXPECT_EQ(TcpServicePort("ssh"), 22);
}

}  // namespace
}  // namespace platform
