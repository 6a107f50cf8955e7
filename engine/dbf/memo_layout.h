// The byte layout of the three memo file kinds, read straight from the file
// for the table check and for compacting: the file header (block size, next
// free block or the head of the dBASE IV free chain, the first block a memo
// may take), where the memo at a block lies and how long it is, the blocks a
// writer gives it, and the bytes of a memo as it is written anew. MemoFile
// (memo_file.h) reads and writes memos for the dataset; this is the same
// layout seen from outside, without its text buffer. Reads go through a
// handle of the file layer that the caller owns; nothing here writes or
// reports, and every function that reads answers 0 or the code of the failed
// read.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/file_io.h"

namespace vestrel {

enum class MemoKind : uint8_t {
  kNone,
  kDbase3,  // .DBT, 512-byte blocks, each memo ended by 0x1A 0x1A
  kDbase4,  // .DBT, block size in the header, 8-byte block headers, free chain
  kFox,     // .FPT, big-endian header and block headers, 512-byte file header
};

// The memo kind of a table's version byte (kNone for a version without one).
MemoKind MemoKindOf(uint8_t versionByte);

// Whether a field of `type` in a table of `versionByte` holds a memo block
// number: M, B and G as 10 bytes of text, M and G of Visual FoxPro as a
// 4-byte integer (its B is a number).
bool IsMemoField(uint8_t versionByte, char type);

// The block number a memo field's bytes hold, 0 for none (blank, "0"); as
// the engine reads it, the text up to a 0x00 byte. False when they hold no
// block number (letters, a fraction, a negative number).
bool ReadMemoBlock(uint8_t versionByte, const uint8_t* bytes, uint8_t width, int64_t* block);

// Puts `block` into a memo field of `width` bytes as its kind holds it.
void WriteMemoBlock(uint8_t versionByte, int64_t block, uint8_t* bytes, uint8_t width);

// The bytes of a memo file header that the layout reads, and that a new
// memo file copies from the old one.
inline constexpr int32_t kMemoHeaderBytes = 512;

struct MemoHeader {
  MemoKind kind = MemoKind::kNone;
  int32_t blockSize = 512;
  // dBASE III and FoxPro: the next free block. dBASE IV: the first run of
  // the free chain (the file's block count when the chain is empty).
  int64_t nextFree = 0;
  int64_t firstBlock = 1;  // the first block after the file header
  // Empty when the header can be used; otherwise why not, in words.
  std::string problem;
};

// Reads `count` bytes at `offset`; bytes past the end of the file read as
// zeros.
int32_t ReadPadded(platform::Handle file, int64_t offset, uint8_t* buffer, int32_t count);

// Where FindMemo reads: ReadPadded of one file, or a reader of the caller's
// that answers the same bytes (from a window it keeps, say).
using MemoReader = std::function<int32_t(int64_t offset, uint8_t* buffer, int32_t count)>;
MemoReader ReaderOf(platform::Handle file);

// Reads the header of the memo file open in `file` (its first
// kMemoHeaderBytes into `bytes` when given). A header that can be read but
// not used has `problem` set.
int32_t ReadMemoHeader(platform::Handle file, MemoKind kind, MemoHeader* header,
                       std::vector<uint8_t>* bytes = nullptr);

// Where the memo at a block lies, as its kind measures it.
struct MemoPlace {
  enum class Status : uint8_t {
    kFound,
    kPastEnd,      // the block lies past the end of the file
    kNoHeader,     // dBASE IV: no 0xFF 0xFF block header; FoxPro: a memo type other than 0 or 1
    kRunsPastEnd,  // the length in the block header reaches past the end of the file
    kNoEndMark,    // dBASE III: no 0x1A before the end of the file
  };
  Status status = Status::kFound;
  int64_t start = 0;       // byte offset of the memo's first block
  int64_t dataOffset = 0;  // where the data starts, from `start`
  int64_t dataLength = 0;
  // The bytes from `start` that hold the memo: block header, data and, in
  // dBASE III, one end mark. What two memos may not share.
  int64_t usedBytes = 0;
  uint32_t foxType = 1;  // FoxPro memo type (1 text, 0 picture)
};

// Measures the memo at `block` in the memo file open in `file` of `size`
// bytes.
int32_t FindMemo(const MemoReader& read, const MemoHeader& header, int64_t size, int64_t block,
                 MemoPlace* place);

// The blocks that writers give a memo of `place`: enough for its used bytes,
// and one more where a writer of the kind adds one (the engine gives a memo
// whose header and data end on a block boundary one block more), so that
// space counted as lost is only space no writer gave to any memo.
int64_t BlocksGiven(const MemoHeader& header, const MemoPlace& place);

// The blocks a memo of `dataLength` bytes takes when it is written anew.
int64_t BlocksFor(const MemoHeader& header, int64_t dataLength);

// Appends to `out` the memo of `data` as it is written anew: block header
// (FoxPro with `foxType`), data, end marks (dBASE III) and zeros to the end
// of its BlocksFor blocks.
void AppendMemo(const MemoHeader& header, const uint8_t* data, int64_t dataLength, uint32_t foxType,
                std::vector<uint8_t>* out);

// Sets the next free block (dBASE III, FoxPro) or the head of an empty free
// chain (dBASE IV) in header bytes as ReadMemoHeader gave them.
void SetNextFree(MemoKind kind, int64_t block, uint8_t* headerBytes);

}  // namespace vestrel
