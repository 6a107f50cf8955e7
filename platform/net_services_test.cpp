#include "platform/net_services.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

TEST(NetServices, NamesTheTableListsGiveTheirPortOthersMinusOne) {
  EXPECT_EQ(TcpServicePort("no-such-service-here"), -1);
  EXPECT_EQ(TcpServicePort(""), -1);
  if (access("/etc/services", R_OK) != 0) GTEST_SKIP() << "no /etc/services on this system";
  EXPECT_EQ(TcpServicePort("ftp"), 21);
  EXPECT_EQ(TcpServicePort("ssh"), 22);
}

// Both ends of a TCP connection on 127.0.0.1.
struct TcpPair {
  int client = -1;
  int server = -1;
  TcpPair() {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    auto* any = reinterpret_cast<sockaddr*>(&address);
    if (bind(listener, any, size) == 0 && listen(listener, 1) == 0 &&
        getsockname(listener, any, &size) == 0) {
      client = socket(AF_INET, SOCK_STREAM, 0);
      if (connect(client, any, size) == 0) server = accept(listener, nullptr, nullptr);
    }
    close(listener);
  }
  ~TcpPair() {
    if (client >= 0) close(client);
    if (server >= 0) close(server);
  }
};

TEST(NetServices, SecondDescriptorKeepsTheConnectionAndEndsOnlyItsSendingSide) {
  TcpPair pair;
  ASSERT_GE(pair.server, 0);
  int kept = DuplicateSocket(pair.client);
  ASSERT_GE(kept, 0);
  // Closing the first descriptor ends nothing: the peer reads no end of
  // stream, and what it sends arrives at the second one.
  CloseSocket(pair.client);
  pair.client = kept;
  char byte = 0;
  EXPECT_EQ(recv(pair.server, &byte, 1, MSG_DONTWAIT), -1);
  EXPECT_EQ(errno, EAGAIN);
  ASSERT_EQ(send(pair.server, "a", 1, 0), 1);
  ASSERT_EQ(recv(kept, &byte, 1, 0), 1);
  EXPECT_EQ(byte, 'a');

  // After the sending side ends, the peer reads what was sent, then the end
  // of the stream, and can still send.
  ASSERT_EQ(send(kept, "b", 1, 0), 1);
  ASSERT_TRUE(ShutdownSocketSending(kept));
  ASSERT_EQ(recv(pair.server, &byte, 1, 0), 1);
  EXPECT_EQ(byte, 'b');
  EXPECT_EQ(recv(pair.server, &byte, 1, 0), 0);
  ASSERT_EQ(send(pair.server, "c", 1, 0), 1);
  ASSERT_EQ(recv(kept, &byte, 1, 0), 1);
  EXPECT_EQ(byte, 'c');
}

TEST(NetServices, NoSocketGivesNoDescriptorAndNoShutdown) {
  EXPECT_EQ(DuplicateSocket(-1), -1);
  EXPECT_FALSE(ShutdownSocketSending(-1));
  int unconnected = socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_FALSE(ShutdownSocketSending(unconnected));
  close(unconnected);
}

}  // namespace
}  // namespace platform
