/*
 * Runs PasvReplyPort over a table of reply texts and compares the port it answers, or -1 for a
 * refusal, printing the text on a mismatch.
 */
#include "publish/passive_reply.h"

#include <gtest/gtest.h>

namespace wareloom {
namespace {

TEST(PassiveReply, PortComesFromSixBytesAndAnyByteAbove255IsRefused) {
  struct Case {
    const char* text;
    int port;
  };
  // 4,1 gives 4 * 256 + 1 = 1025. In the last row neither 227 is followed by a comma, so the scan
  // reaches 10,1,2,3,19,137 and gives 19 * 256 + 137 = 5001.
  const Case cases[] = {
      {"227 Entering Passive Mode (127,0,0,1,4,1).", 1025},
      {"227 =127,0,0,1,255,255", 65535},
      {"227 Entering Passive Mode (127,0,0,1,1,300).", -1},
      {"227 Entering Passive Mode (127,0,0,1,256,0).", -1},
      {"227 Entering Passive Mode (127,0,0,300,4,1).", -1},
      {"227 Entering Passive Mode (127,0,0,1,4,1000).", -1},
      {"227 Entering Passive Mode (127,0,0,1,4,00000001).", -1},
      {"227 Entering Passive Mode (127,0,0,1,0,0).", -1},
      {"227 Entering Passive Mode (127,0,0,1,4).", -1},
      {"227 Entering Passive Mode", -1},
      {"227-Passive\n227 Mode 10,1,2,3,19,137", 5001},
  };
  for (const Case& c : cases) EXPECT_EQ(PasvReplyPort(c.text), c.port) << c.text;
}

}  // namespace
}  // namespace wareloom
