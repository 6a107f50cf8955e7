/*
 * Checks the fingerprint text against a known SHA-256 value, then runs DecideHostKey through a
 * table of key states, given fingerprints and answers. The table rows share one set of facts in
 * which only the state changes, and each lists the verdict and the fragments its message must
 * hold.
 */
#include "publish/host_key_check.h"

#include <gtest/gtest.h>

namespace wareloom {
namespace {

TEST(HostKeyCheck, FingerprintIsOpenSshsUnpaddedBase64AndTypedOnesAreCompared) {
  // SHA-256 of nothing, as ssh-keygen -l would show it.
  const unsigned char empty[32] = {0xe3, 0xb0, 0xc4, 0x42, 0x98, 0xfc, 0x1c, 0x14, 0x9a, 0xfb, 0xf4,
                                   0xc8, 0x99, 0x6f, 0xb9, 0x24, 0x27, 0xae, 0x41, 0xe4, 0x64, 0x9b,
                                   0x93, 0x4c, 0xa4, 0x95, 0x99, 0x1b, 0x78, 0x52, 0xb8, 0x55};
  EXPECT_EQ(Sha256Fingerprint(empty, 32), "SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU");
  // The lower-case prefix and the trailing "=" are both normalized away, which leaves the text
  // that Sha256Fingerprint gives.
  EXPECT_EQ(NormalFingerprint("sha256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="),
            "SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU");
  // The first three are no longer than the 7-character prefix; "47DEQpj8" is long enough but lacks
  // the prefix, and the last has a space, which is no base64 digit.
  for (const char* bad : {"", "SHA256:", "MD5:ab", "47DEQpj8", "SHA256:a b"})
    EXPECT_EQ(NormalFingerprint(bad), "") << bad;
}

// Only a known key or one the user trusts goes on; whoever cannot be asked
// is refused with the fingerprint to trust.
TEST(HostKeyCheck, OnlyAKnownOrTrustedKeyGoesOn) {
  HostKeyFacts facts;
  facts.host = "shop.example:2222";
  facts.keyType = "ssh-ed25519";
  facts.fingerprint = "SHA256:newkey";
  facts.knownType = "ssh-ed25519";
  facts.knownFingerprint = "SHA256:oldkey";
  const HostKeyQuestion yes = [](const HostKeyFacts&) { return true; };
  const HostKeyQuestion no = [](const HostKeyFacts&) { return false; };
  struct Case {
    KnownHostState state;
    std::string trusted;
    HostKeyQuestion ask;
    HostKeyVerdict verdict;
    std::vector<std::string> said;
  };
  using V = HostKeyVerdict;
  using S = KnownHostState;
  // An ask of {} is an empty function, which stands for nobody to answer. The "SHA256:other" row
  // pairs a wrong fingerprint with a yes to show that the question cannot overrule it, and the
  // kChanged row offers both a matching fingerprint and a yes, yet is still refused.
  const Case cases[] = {
      {S::kKnown, "", {}, V::kGoOn, {}},
      {S::kUnknown, "", {}, V::kRefuse, {"--trust-host-key SHA256:newkey", "ssh-ed25519"}},
      {S::kUnknown, "SHA256:newkey", {}, V::kRecordAndGoOn, {}},
      {S::kUnknown, "SHA256:other", yes, V::kRefuse, {"not the SHA256:other"}},
      {S::kUnknown, "", yes, V::kRecordAndGoOn, {}},
      {S::kUnknown, "", no, V::kRefuse, {"was not trusted", "SHA256:newkey"}},
      {S::kChanged,
       "SHA256:newkey",
       yes,
       V::kRefuse,
       {"WARNING", "SHA256:oldkey", "SHA256:newkey", "/data/known_hosts"}},
      {S::kOtherType, "", yes, V::kRefuse, {"has changed"}},
      {S::kError, "", yes, V::kRefuse, {"cannot be checked"}},
  };
  for (const Case& c : cases) {
    facts.state = c.state;
    HostKeyDecision d = DecideHostKey(facts, c.trusted, c.ask, "/data/known_hosts");
    EXPECT_EQ(d.verdict, c.verdict) << static_cast<int>(c.state) << " " << c.trusted;
    for (const std::string& part : c.said)
      EXPECT_NE(d.message.find(part), std::string::npos) << d.message;
  }
}

}  // namespace
}  // namespace wareloom
