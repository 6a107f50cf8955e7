/*
 * Runs tables of stored strings through ReadStoredProtocol and ReadStoredPort and compares the
 * answers. An empty optional means the text is refused, unlike empty text, which reads as plain
 * FTP or port 0. The checks are non-fatal and print their input, so one run shows all failing
 * rows.
 */
#include "settings/site_protocol.h"

#include <gtest/gtest.h>

namespace wareloom {
namespace {

// An earlier version stored only "use TLS"; it may also have turned it on
// beside a "protocol" of ftp. Neither ever reads as less than TLS, and
// nothing unrecognised reads as a protocol.
TEST(SiteProtocol, ProtocolComesFromProtocolThenUseTlsAndNeverDropsTls) {
  using P = UploadProtocol;
  struct Case {
    const char* protocol;
    const char* useTls;
    std::optional<P> read;
  };
  // The flag decides alone when the protocol is empty and raises "ftp" to kFtps, but "0" does not
  // lower "ftps", and "sftp" ignores even an unreadable "y". Letter case is ignored, blanks are
  // not.
  const Case cases[] = {
      {"", "", P::kFtp},          {"", "0", P::kFtp},         {"", "1", P::kFtps},
      {"", "yes", P::kFtps},      {"", "y", std::nullopt},    {"ftp", "", P::kFtp},
      {"FTP", "1", P::kFtps},     {"ftp", "2", std::nullopt}, {"ftps", "", P::kFtps},
      {"ftps", "0", P::kFtps},    {"sftp", "", P::kSftp},     {"SFTP", "1", P::kSftp},
      {"sftp", "y", P::kSftp},    {"scp", "", std::nullopt},  {" sftp", "", std::nullopt},
      {"ftp ", "", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadStoredProtocol(c.protocol, c.useTls), c.read)
        << "protocol '" << c.protocol << "', use TLS '" << c.useTls << "'";
  }
  // With the flag at "0", kFtps can only come back from the saved name.
  for (P p : {P::kFtp, P::kFtps, P::kSftp})
    EXPECT_EQ(ReadStoredProtocol(StoredProtocolName(p), "0"), p) << "saved as it reads";
}

TEST(SiteProtocol, PortIsEmptyOrADecimalNumberFromOneTo65535) {
  struct Case {
    const char* stored;
    std::optional<int> port;
  };
  // Leading zeros pass in "022" but not in the six characters of "000022", though both mean 22.
  const Case cases[] = {{"", 0},
                        {"22", 22},
                        {"1", 1},
                        {"65535", 65535},
                        {"0", std::nullopt},
                        {"65536", std::nullopt},
                        {"022", 22},
                        {"000022", std::nullopt},
                        {" 22", std::nullopt},
                        {"22a", std::nullopt},
                        {"-1", std::nullopt},
                        {"ssh", std::nullopt},
                        {"99999999999", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(ReadStoredPort(c.stored), c.port) << c.stored;
}

}  // namespace
}  // namespace wareloom
