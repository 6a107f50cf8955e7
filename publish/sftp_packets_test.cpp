#include "publish/sftp_packets.h"

#include <gtest/gtest.h>

namespace wareloom::sftp {
namespace {

Packet Reply(uint8_t type, const std::string& body) { return Packet{type, body}; }

std::string U32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}
std::string Str(const std::string& s) { return U32(static_cast<uint32_t>(s.size())) + s; }

TEST(SftpPackets, RequestsAreFramedAsTheProtocolSays) {
  EXPECT_EQ(InitPacket(), U32(5) + "\x01" + U32(3));
  EXPECT_EQ(PosixRenamePacket(7, "a", "bc"),
            U32(1 + 4 + 28 + 5 + 6) + "\xc8" + U32(7) + Str(kPosixRename) + Str("a") + Str("bc"));
  const std::string write = WritePacket(9, "h", 0x100000002ULL, "data");
  EXPECT_EQ(write,
            U32(1 + 4 + 5 + 8 + 8) + "\x06" + U32(9) + Str("h") + U32(1) + U32(2) + Str("data"));
  EXPECT_EQ(PacketLength(write), write.size() - 4);
  EXPECT_EQ(WritePacketHead(9, "h", 0x100000002ULL, 4) + "data", write);
}

TEST(SftpPackets, RepliesAreReadAndCutOnesRefused) {
  std::optional<Version> v =
      ParseVersion(Reply(kVersion, U32(3) + Str(kPosixRename) + Str("1") + Str("x@y") + Str("2")));
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->Offers(kPosixRename, "1"));
  EXPECT_FALSE(v->Offers(kPosixRename, "2"));
  std::optional<Status> st =
      ParseStatus(Reply(kStatus, U32(4) + U32(2) + Str("No such file") + Str("")));
  ASSERT_TRUE(st);
  EXPECT_EQ(st->id, 4u);
  EXPECT_EQ(StatusText(*st), "No such file");
  EXPECT_EQ(StatusText(*ParseStatus(Reply(kStatus, U32(4) + U32(3)))), "Permission denied")
      << "an old server's status without a message";
  std::optional<Attributes> a = ParseAttributes(Reply(kAttrs, U32(5) + U32(1) + U32(0) + U32(300)));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->size, 300u);
  EXPECT_FALSE(ParseAttributes(Reply(kAttrs, U32(5) + U32(1) + U32(0))));
  EXPECT_FALSE(ParseHandle(Reply(kHandle, U32(5) + U32(10) + "short")));
  EXPECT_FALSE(ParseStatus(Reply(kHandle, U32(5) + Str("h")))) << "not a status";
  EXPECT_FALSE(ReplyId(Reply(kStatus, "ab")));
}

}  // namespace
}  // namespace wareloom::sftp
