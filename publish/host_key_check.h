// Whether the upload may go on with the SSH server's host key, by
// OpenSSH's rules: a key recorded for the host (and port) passes, a changed
// one is refused naming both fingerprints, and an unknown one passes only
// when the user trusts it (the window asks; wareloom-cli takes the
// fingerprint given with --trust-host-key) and is then recorded. Nothing is
// offered to the server before this answers kGoOn or kRecordAndGoOn. Plain
// text, no I/O. Thread-agnostic.
#pragma once

#include <functional>
#include <string>

namespace wareloom {

enum class KnownHostState {
  kKnown,      // recorded with this very key
  kUnknown,    // not recorded (or no known-hosts file yet)
  kChanged,    // recorded with another key
  kOtherType,  // recorded with a key of another type only
  kError,      // a known-hosts file could not be read
};

struct HostKeyFacts {
  std::string host;         // as the user wrote it, with ":port" when not 22
  std::string keyType;      // "ssh-ed25519", "ecdsa-sha2-nistp256", ...
  std::string fingerprint;  // "SHA256:" and the unpadded base64 of the key's hash
  KnownHostState state = KnownHostState::kUnknown;
  std::string knownFingerprint;  // kChanged, kOtherType: the recorded key's
  std::string knownType;
  std::string problem;  // kError: why
};

// The question the window asks about an unknown key: true to trust it.
using HostKeyQuestion = std::function<bool(const HostKeyFacts& facts)>;

enum class HostKeyVerdict { kGoOn, kRecordAndGoOn, kRefuse };

struct HostKeyDecision {
  HostKeyVerdict verdict = HostKeyVerdict::kRefuse;
  std::string message;  // kRefuse: why, for the user
};

// `trusted`: a fingerprint the user gave beforehand (wareloom-cli
// --trust-host-key), empty for none; `ask`: the window's question, empty
// where nobody can answer it. `ownFile` names the program's known-hosts
// file for the advice in a refusal.
HostKeyDecision DecideHostKey(const HostKeyFacts& facts, const std::string& trusted,
                              const HostKeyQuestion& ask, const std::string& ownFile);

// The question the window asks about an unknown key.
std::string HostKeyQuestionText(const HostKeyFacts& facts);

// "SHA256:" and `hash` in base64 without padding, as OpenSSH shows it.
std::string Sha256Fingerprint(const unsigned char* hash, size_t length);

// The text of a fingerprint the user typed, as compared: "SHA256:" in any
// case followed by the base64 as typed (no padding); empty when it is not
// one.
std::string NormalFingerprint(const std::string& typed);

}  // namespace wareloom
