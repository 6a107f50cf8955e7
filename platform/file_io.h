// Positioned file access, byte-range locks and share-mode locks over POSIX
// descriptors: the only place where the engine reaches the operating system's
// file calls. Every call answers a Windows error code (0 = success) taken from
// the one errno table in os_error.h; none throws or prints.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// An open file. 0 is "no handle"; a successful open never answers 0.
using Handle = int;
inline constexpr Handle kNoHandle = 0;

// The open mode byte: access in bits 0-2, sharing in bits 4-7.
inline constexpr uint8_t kAccessRead = 0x00;
inline constexpr uint8_t kAccessWrite = 0x01;
inline constexpr uint8_t kAccessReadWrite = 0x02;
inline constexpr uint8_t kShareCompat = 0x00;
inline constexpr uint8_t kShareExclusive = 0x10;
inline constexpr uint8_t kShareDenyWrite = 0x20;
inline constexpr uint8_t kShareDenyRead = 0x30;
inline constexpr uint8_t kShareDenyNone = 0x40;

struct FileAttributes {
  bool exists = false;
  bool readOnly = false;  // no write permission for this user, or no write bit at all
};

// Reads the attributes of `path` (after the case-insensitive lookup).
// Answers 0 and fills `out`, or the Windows code of the failure (2 when missing).
int32_t GetAttributes(const std::string& path, FileAttributes* out);

// The process's current folder, as an absolute path. Answers 0 and fills
// `out`, or the Windows code of the failure (the folder was removed: 2).
int32_t GetCurrentFolder(std::string* out);

// The name as it stands on disk: `path` itself when it exists exactly,
// otherwise the entry of its folder whose name matches it without regard to
// ASCII case, otherwise `path` unchanged (a file still to be created).
std::string FindOnDisk(const std::string& path);

// What ReadRegularFile found at a path that it does not read.
enum class FileKind : uint8_t { kRegular, kFolder, kOther /* a device, pipe or socket */ };

// Reads the whole of the regular file `path` (exactly this name, no lookup)
// into `out`. A folder, device, pipe or socket is not read (a pipe cannot hang
// the open) and answers 5, its kind in `*kind`; a file of more than
// `maxBytes` answers 223 without being read. Otherwise 0, or the Windows code
// of the failure (2 when missing).
int32_t ReadRegularFile(const std::string& path, uint64_t maxBytes, std::string* out,
                        FileKind* kind);

// Opens an existing file with the access and sharing of `openMode`. The share
// bits are kept between cooperating programs by an OFD lock above every
// protocol region (a read lock for deny-none, a write lock for every other
// share mode); a refusal answers 32. An open without write access that
// denies sharing takes its write lock through a second, writable descriptor
// of the file kept for that lock alone, where this user may write the file;
// where the user may not, it can take only a read lock, which keeps out opens
// that deny sharing but not deny-none opens. On a file system that cannot
// lock at all no share mode can be kept, and the open goes ahead without the
// share lock (as on Windows over such a file system). A folder, pipe or socket answers
// 5, an access or share value outside the table 87. The access asked for is
// enforced: writing through a read-only handle answers 5.
int32_t OpenFile(const std::string& path, uint8_t openMode, Handle* out);

// Creates `path` or empties it (read and write, no sharing). An existing file
// that another program holds open is left untouched and answers 32.
int32_t CreateFile(const std::string& path, Handle* out);

int32_t CloseFile(Handle h);

// One positioned transfer. `done` receives the bytes moved. A read that meets
// the end of the file moves fewer bytes and answers 0. A write that moves
// fewer bytes than asked is a failure (112 when the disk is full).
int32_t ReadAt(Handle h, uint32_t offset, void* buffer, uint32_t count, uint32_t* done);
int32_t WriteAt(Handle h, uint32_t offset, const void* buffer, uint32_t count, uint32_t* done);

int32_t GetFileSize(Handle h, int64_t* size);
int32_t SetEndOfFile(Handle h, uint32_t offset);
int32_t FlushFile(Handle h);
// Gives the file open in `h` the permission bits of the file at `model`, as
// a file made to take another's place must keep them. 0 or the code.
int32_t CopyPermissions(const std::string& model, Handle h);
// Starts writing the bytes at [offset, offset + length) to the disk without
// waiting for them, so that a FlushFile later has less left to wait for
// when a large file is written front to back. Only a hint: nothing fails.
void StartWriteBack(Handle h, uint64_t offset, uint64_t length);

// Non-blocking byte-range locks (OFD write locks; read locks on a handle
// opened without write access). `length` 0xFFFFFFFF is a length, not "to the
// end of the file". A range held by another open answers 33; a file system
// that cannot lock at all (ENOLCK, EOPNOTSUPP, EINVAL) answers 50. As with Windows
// handles, a handle cannot lock a range overlapping one it already holds (33)
// and unlocks only exactly a range it holds (158 otherwise); closing the
// handle releases all its ranges.
int32_t LockRange(Handle h, uint32_t offset, uint32_t length);
int32_t UnlockRange(Handle h, uint32_t offset, uint32_t length);

}  // namespace platform
