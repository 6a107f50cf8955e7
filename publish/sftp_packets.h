// The few packets of the SFTP protocol, version 3 (draft-ietf-secsh-filexfer-02,
// with OpenSSH's posix-rename@openssh.com), that the upload sends and reads:
// building requests and taking replies apart. Plain bytes, no I/O, so that
// tests check each packet directly. Thread-agnostic.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wareloom::sftp {

// Packet types.
inline constexpr uint8_t kInit = 1;
inline constexpr uint8_t kVersion = 2;
inline constexpr uint8_t kOpen = 3;
inline constexpr uint8_t kClose = 4;
inline constexpr uint8_t kWrite = 6;
inline constexpr uint8_t kRemove = 13;
inline constexpr uint8_t kRename = 18;
inline constexpr uint8_t kStat = 17;
inline constexpr uint8_t kStatus = 101;
inline constexpr uint8_t kHandle = 102;
inline constexpr uint8_t kAttrs = 105;
inline constexpr uint8_t kExtended = 200;

// Open flags.
inline constexpr uint32_t kWriteFlag = 0x02;
inline constexpr uint32_t kCreateFlag = 0x08;
inline constexpr uint32_t kTruncateFlag = 0x10;

// Status codes.
inline constexpr uint32_t kOk = 0;
inline constexpr uint32_t kEof = 1;
inline constexpr uint32_t kNoSuchFile = 2;
inline constexpr uint32_t kPermissionDenied = 3;
inline constexpr uint32_t kFailure = 4;

// The largest packet read from the server: OpenSSH's own limit.
inline constexpr uint32_t kMaxPacket = 256 * 1024;

inline constexpr char kPosixRename[] = "posix-rename@openssh.com";

using Bytes = std::string;

// Requests, each a whole packet with its length in front.
Bytes InitPacket();
Bytes OpenForWritingPacket(uint32_t id, std::string_view path, uint32_t permissions);
Bytes WritePacket(uint32_t id, std::string_view handle, uint64_t offset, std::string_view data);
Bytes ClosePacket(uint32_t id, std::string_view handle);
Bytes StatPacket(uint32_t id, std::string_view path);
Bytes RemovePacket(uint32_t id, std::string_view path);
Bytes RenamePacket(uint32_t id, std::string_view from, std::string_view to);
Bytes PosixRenamePacket(uint32_t id, std::string_view from, std::string_view to);

// The head of a packet WritePacket would build for `dataLength` bytes, for a
// caller that sends the data from its own buffer behind it.
Bytes WritePacketHead(uint32_t id, std::string_view handle, uint64_t offset, uint32_t dataLength);

// A packet read from the server: its type and what follows the type.
struct Packet {
  uint8_t type = 0;
  Bytes body;
};

struct Extension {
  std::string name;
  std::string data;
};

// What the replies hold. Each parser answers empty when the packet is not of
// its type or is cut short.
struct Version {
  uint32_t version = 0;
  std::vector<Extension> extensions;
  bool Offers(std::string_view name, std::string_view data) const;
};
struct Status {
  uint32_t id = 0;
  uint32_t code = 0;
  std::string message;
};
struct Handle {
  uint32_t id = 0;
  Bytes handle;
};
struct Attributes {
  uint32_t id = 0;
  std::optional<uint64_t> size;
};

std::optional<Version> ParseVersion(const Packet& packet);
std::optional<Status> ParseStatus(const Packet& packet);
std::optional<Handle> ParseHandle(const Packet& packet);
std::optional<Attributes> ParseAttributes(const Packet& packet);
// The request id of any reply; empty when the body is too short.
std::optional<uint32_t> ReplyId(const Packet& packet);

// The length in front of a packet (its first four bytes, big-endian).
uint32_t PacketLength(std::string_view fourBytes);

// The text for a status: the server's message, else the code's meaning.
std::string StatusText(const Status& status);

}  // namespace wareloom::sftp
