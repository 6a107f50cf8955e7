#include "publish/sftp_packets.h"

namespace wareloom::sftp {
namespace {

void PutU32(Bytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

void PutU64(Bytes& out, uint64_t v) {
  PutU32(out, static_cast<uint32_t>(v >> 32));
  PutU32(out, static_cast<uint32_t>(v));
}

void PutString(Bytes& out, std::string_view s) {
  PutU32(out, static_cast<uint32_t>(s.size()));
  out.append(s);
}

// A packet: length, type, body.
Bytes Framed(uint8_t type, const Bytes& body, uint32_t trailing = 0) {
  Bytes out;
  PutU32(out, static_cast<uint32_t>(1 + body.size() + trailing));
  out.push_back(static_cast<char>(type));
  out += body;
  return out;
}

// Reads the fields of a body in order; any read past the end spoils it.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  bool Ok() const { return ok_; }
  uint32_t U32() {
    if (!Need(4)) return 0;
    uint32_t v = PacketLength(bytes_.substr(pos_, 4));
    pos_ += 4;
    return v;
  }
  uint64_t U64() {
    uint64_t high = U32();
    return (high << 32) | U32();
  }
  std::string String() {
    uint32_t n = U32();
    if (!Need(n)) return {};
    std::string s(bytes_.substr(pos_, n));
    pos_ += n;
    return s;
  }
  bool AtEnd() const { return pos_ >= bytes_.size(); }

 private:
  bool Need(size_t n) {
    if (ok_ && bytes_.size() - pos_ >= n) return true;
    ok_ = false;
    return false;
  }
  std::string_view bytes_;
  size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace

uint32_t PacketLength(std::string_view b) {
  auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(b[i])); };
  return (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
}

Bytes InitPacket() {
  Bytes body;
  PutU32(body, 3);
  return Framed(kInit, body);
}

Bytes OpenForWritingPacket(uint32_t id, std::string_view path, uint32_t permissions) {
  Bytes body;
  PutU32(body, id);
  PutString(body, path);
  PutU32(body, kWriteFlag | kCreateFlag | kTruncateFlag);
  PutU32(body, 0x04);  // attributes: permissions only
  PutU32(body, permissions);
  return Framed(kOpen, body);
}

Bytes WritePacketHead(uint32_t id, std::string_view handle, uint64_t offset, uint32_t dataLength) {
  Bytes body;
  PutU32(body, id);
  PutString(body, handle);
  PutU64(body, offset);
  PutU32(body, dataLength);
  return Framed(kWrite, body, dataLength);
}

Bytes WritePacket(uint32_t id, std::string_view handle, uint64_t offset, std::string_view data) {
  return WritePacketHead(id, handle, offset, static_cast<uint32_t>(data.size())) + Bytes(data);
}

Bytes ClosePacket(uint32_t id, std::string_view handle) {
  Bytes body;
  PutU32(body, id);
  PutString(body, handle);
  return Framed(kClose, body);
}

Bytes StatPacket(uint32_t id, std::string_view path) {
  Bytes body;
  PutU32(body, id);
  PutString(body, path);
  return Framed(kStat, body);
}

Bytes RemovePacket(uint32_t id, std::string_view path) {
  Bytes body;
  PutU32(body, id);
  PutString(body, path);
  return Framed(kRemove, body);
}

Bytes RenamePacket(uint32_t id, std::string_view from, std::string_view to) {
  Bytes body;
  PutU32(body, id);
  PutString(body, from);
  PutString(body, to);
  return Framed(kRename, body);
}

Bytes PosixRenamePacket(uint32_t id, std::string_view from, std::string_view to) {
  Bytes body;
  PutU32(body, id);
  PutString(body, kPosixRename);
  PutString(body, from);
  PutString(body, to);
  return Framed(kExtended, body);
}

bool Version::Offers(std::string_view name, std::string_view data) const {
  for (const Extension& e : extensions) {
    if (e.name == name && e.data == data) return true;
  }
  return false;
}

std::optional<Version> ParseVersion(const Packet& packet) {
  if (packet.type != kVersion) return std::nullopt;
  Reader r(packet.body);
  Version v;
  v.version = r.U32();
  while (r.Ok() && !r.AtEnd()) {
    Extension e;
    e.name = r.String();
    e.data = r.String();
    if (r.Ok()) v.extensions.push_back(std::move(e));
  }
  if (!r.Ok() && v.version == 0) return std::nullopt;
  return v;
}

std::optional<Status> ParseStatus(const Packet& packet) {
  if (packet.type != kStatus) return std::nullopt;
  Reader r(packet.body);
  Status s;
  s.id = r.U32();
  s.code = r.U32();
  if (!r.Ok()) return std::nullopt;
  // Version 3 servers add a message and a language tag; older ones do not.
  if (!r.AtEnd()) {
    std::string message = r.String();
    if (r.Ok()) s.message = std::move(message);
  }
  return s;
}

std::optional<Handle> ParseHandle(const Packet& packet) {
  if (packet.type != kHandle) return std::nullopt;
  Reader r(packet.body);
  Handle h;
  h.id = r.U32();
  h.handle = r.String();
  if (!r.Ok()) return std::nullopt;
  return h;
}

std::optional<Attributes> ParseAttributes(const Packet& packet) {
  if (packet.type != kAttrs) return std::nullopt;
  Reader r(packet.body);
  Attributes a;
  a.id = r.U32();
  uint32_t flags = r.U32();
  if (flags & 0x01) a.size = r.U64();
  if (!r.Ok()) return std::nullopt;
  return a;
}

std::optional<uint32_t> ReplyId(const Packet& packet) {
  if (packet.body.size() < 4) return std::nullopt;
  return PacketLength(packet.body);
}

std::string StatusText(const Status& status) {
  if (!status.message.empty()) return status.message;
  switch (status.code) {
    case kOk:
      return "Success";
    case kEof:
      return "End of file";
    case kNoSuchFile:
      return "No such file";
    case kPermissionDenied:
      return "Permission denied";
    case kFailure:
      return "Failure";
    default:
      return "SFTP status " + std::to_string(status.code);
  }
}

}  // namespace wareloom::sftp
