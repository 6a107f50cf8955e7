/*
 * Turns a key hash into a fingerprint and decides whether the upload goes on with the server's
 * key. DecideHostKey settles the recorded states first; only an unknown key gets as far as the
 * fingerprint given beforehand, and the question is asked only when there is none. Both
 * fingerprint functions yield the same form, so plain string equality can compare a typed one with
 * the server's. No state is kept here: on kRecordAndGoOn the recording is left to the caller.
 */
#include "publish/host_key_check.h"

#include <cctype>

namespace wareloom {

std::string Sha256Fingerprint(const unsigned char* hash, size_t length) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out = "SHA256:";
  uint32_t buffer = 0;
  int bits = 0;
  for (size_t i = 0; i < length; ++i) {
    // At most 4 bits are left over from the byte before, so no more than 12 matter here; older
    // bits that shift off the top were already written out.
    buffer = (buffer << 8) | hash[i];
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out.push_back(kDigits[(buffer >> bits) & 0x3F]);
    }
  }
  // A 32-byte hash gives 42 full digits with 4 bits over, and two zero bits fill up the 43rd: a
  // rest of 0101 becomes 010100, which is 20, "U".
  if (bits > 0) out.push_back(kDigits[(buffer << (6 - bits)) & 0x3F]);
  return out;
}

std::string NormalFingerprint(const std::string& typed) {
  const std::string prefix = "sha256:";
  if (typed.size() <= prefix.size()) return {};
  for (size_t i = 0; i < prefix.size(); ++i) {
    // Only the prefix ignores case; the base64 keeps its own, since "a" and "A" are different
    // digits.
    if (std::tolower(static_cast<unsigned char>(typed[i])) != prefix[i]) return {};
  }
  std::string base64 = typed.substr(prefix.size());
  while (!base64.empty() && base64.back() == '=') base64.pop_back();
  for (char c : base64) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/') return {};
  }
  if (base64.empty()) return {};
  return "SHA256:" + base64;
}

std::string HostKeyQuestionText(const HostKeyFacts& facts) {
  return "The server " + facts.host + " is not known yet. It shows this " + facts.keyType +
         " host key:\n\n" + facts.fingerprint +
         "\n\nTrust it only if it is your server's key (your web host can tell you its "
         "fingerprint). Trust this key and upload?";
}

HostKeyDecision DecideHostKey(const HostKeyFacts& facts, const std::string& trusted,
                              const HostKeyQuestion& ask, const std::string& ownFile) {
  const std::string key = facts.keyType + " key " + facts.fingerprint;
  switch (facts.state) {
    case KnownHostState::kKnown:
      return {HostKeyVerdict::kGoOn, {}};
    // Decided before trusted and ask are looked at, so neither a matching fingerprint nor a yes
    // gets past a changed key.
    case KnownHostState::kChanged:
    case KnownHostState::kOtherType:
      return {HostKeyVerdict::kRefuse,
              "WARNING: the host key of " + facts.host + " has changed: it was the " +
                  facts.knownType + " key " + facts.knownFingerprint +
                  ", the server now shows the " + key +
                  ". Someone may be posing as the server, so nothing was sent. If the server's "
                  "key was changed on purpose, remove the old entry for " +
                  facts.host + " from " + ownFile + " or ~/.ssh/known_hosts."};
    case KnownHostState::kError:
      return {HostKeyVerdict::kRefuse, "The known hosts cannot be read (" + facts.problem +
                                           "), so the host key of " + facts.host +
                                           " cannot be checked and nothing was sent."};
    case KnownHostState::kUnknown:
      break;
  }
  if (!trusted.empty()) {
    // A malformed value normalizes to empty text and so ends in the refusal below, without falling
    // back to the question.
    if (NormalFingerprint(trusted) == facts.fingerprint)
      return {HostKeyVerdict::kRecordAndGoOn, {}};
    return {HostKeyVerdict::kRefuse, "The host key of " + facts.host + " is the " + key +
                                         ", not the " + trusted +
                                         " given to trust, so nothing was sent."};
  }
  if (ask) {
    if (ask(facts)) return {HostKeyVerdict::kRecordAndGoOn, {}};
    return {HostKeyVerdict::kRefuse, "The host key of " + facts.host + " (the " + key +
                                         ") was not trusted, so nothing was sent."};
  }
  return {HostKeyVerdict::kRefuse,
          "The host key of " + facts.host + " is not known: the server shows the " + key +
              ". Nothing was sent. If that is your server's key, trust it with "
              "--trust-host-key " +
              facts.fingerprint};
}

}  // namespace wareloom
