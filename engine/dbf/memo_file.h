// MemoFile: the memo file of a table (dBASE III or dBASE IV .DBT, FoxPro
// .FPT), read and written one memo at a time through an owned text buffer.
// Reports go to the owning table's ReportError. The kinds differ only in the
// virtual block operations below; OpenMemoFileFor picks the kind.
// Single-threaded; writes in a shared file hold the memo lock of the lock
// protocol so that two programs never take the same blocks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/services/disk_file.h"

namespace vestrel {

// kindTag of an opened memo file; a file that could not be opened keeps
// kKindDiskFile.
inline constexpr int32_t kKindDbtMemo = 0x2121;  // dBASE III and dBASE IV
inline constexpr int32_t kKindFptMemo = 0x2122;  // FoxPro

// The largest text buffer a memo may need: block header area, text and the
// closing 0x00.
inline constexpr int32_t kMaxMemoBuffer = 65519;

// Line ends for InsertLine.
inline constexpr int kNoLineEnd = 0;
inline constexpr int kHardLineEnd = 1;  // 0x0D 0x0A
inline constexpr int kSoftLineEnd = 2;  // 0x8D 0x0A

class MemoFile : public DiskFile {
 public:
  // The memo file that belongs to `tableFileName` (its extension replaced by
  // .DBT or .FPT as `versionByte` says, in the case of the table's extension).
  // Nothing is opened here: the kind's constructor opens it and sets kindTag.
  // `owner` (the table, may be null) receives every report.
  MemoFile(DiskFile* owner, const std::string& tableFileName, uint8_t versionByte,
           uint8_t openMode);
  ~MemoFile() override;

  // Overrides of DiskFile.
  void ReportError(int32_t code, int32_t subcode, const char* text) override;
  // ClearText, then the DiskFile close.
  bool Close() override;

  // Whether the kind's open succeeded (kindTag 0x2121 or 0x2122).
  bool Opened() const { return kindTag == kKindDbtMemo || kindTag == kKindFptMemo; }

  // Loads the memo at `block` into the text buffer (soft line ends added at
  // LineWidth, 0x00 shown as '~'); block 0 leaves it empty. False when the
  // memo could not be read (reported; the text is empty).
  bool ReadMemo(int32_t block);
  // Writes the text buffer as the memo that was at `block` (0 for a new one)
  // and answers the block where it now starts: 0 for an empty text, `block`
  // unchanged when nothing could be written (reported). Only the soft line
  // ends that this object inserted (wrapping, InsertLine) are removed; every
  // other byte is written as it is. The old memo's blocks are given back only
  // once the new memo is on disk.
  int32_t WriteMemo(int32_t block);

  // The text buffer as bytes.
  std::string_view Text() const;
  // Replaces the text, taken byte for byte: a 0x8D 0x0A in it is text, not a
  // soft line end. False (230/6104, text unchanged) when it is too long.
  bool SetText(std::string_view text);
  // Releases the text buffer; current block and block count stay.
  void ClearText();

  // Lines of the text buffer, counted from 1. A line ends at 0x00, 0x0D or
  // at a soft line end that this object inserted; one 0x0A after a 0x0D, and
  // the 0x0A of a soft line end, belong to the line end. Any other 0x8D is a
  // character of the OEM code page ("ì" in code page 437).
  int32_t LineCount() const;
  // Line n without its line end; empty when there is no line n.
  std::string GetLine(int32_t n) const;
  // Inserts `text` and the line end `lineEnd` (kNoLineEnd, kHardLineEnd,
  // kSoftLineEnd) before line n; n of 0 or -1, or a line that does not exist,
  // appends. A soft line end inserted here is removed again by WriteMemo.
  // False (reported) for n below -1 or a text grown too long.
  bool InsertLine(int32_t n, std::string_view text, int lineEnd);

  // Memo data as bytes. ReadBinary reads at most *size bytes of the memo at
  // `block` into `buffer` and sets *size to the count read. WriteBinary writes
  // `size` bytes as the memo that was at *block, sets *block to where it now
  // starts and answers that block; on failure it answers 0 and leaves *block
  // as it was. Data holding a byte that ends a memo of the kind (0x1A in a
  // dBASE III file) is refused with kErrMemoTerminator/kSubMemoWrite and
  // nothing is written; WriteMemo refuses such a text the same way.
  bool ReadBinary(void* buffer, int32_t block, int32_t* size);
  int32_t WriteBinary(const void* buffer, int32_t* block, int32_t size);
  // Gives the blocks of the memo at `block` back to the kind's free list
  // (dBASE IV; the other kinds keep none), under the memo lock. Quiet: a run
  // that cannot be given back is only space lost, and the write that let it
  // go has succeeded. REQUIRES: no record points at the memo.
  void ReleaseBlocks(int32_t block);
  // Data bytes of the memo at `block` (0 for block 0 or an unreadable memo).
  int32_t MemoSize(int32_t block);
  // Length of the memo at `block` as the kind measures it, block header
  // included; BlockHeaderSize for block 0 or an unreadable memo (reported).
  int32_t MemoLength(int32_t block);

  // The memo lock of `lockProtocol`; a failure is reported with subcode 1112.
  bool LockMemo();
  // Makes room for `extra` more bytes of text; false (230/6104) beyond
  // kMaxMemoBuffer, with the buffer left as it is.
  bool EnsureCapacity(int32_t extra);

  // The memo file name for a table file name and version byte ("" when the
  // version has no memo file).
  static std::string NameFor(const std::string& tableFileName, uint8_t versionByte);

  // Kind operations, in slot order after those of DiskFile.
  // Chooses the blocks for a memo of `length` data bytes now at currentBlock
  // (0: new): sets currentBlock, blockCount and the block header area.
  virtual bool PrepareBlocks(int32_t length) = 0;
  // Returns the blocks of the memo at `block` to a free list, if the kind
  // keeps one.
  virtual bool FreeBlocks(int32_t block);
  // Whether the kind keeps a free list (FreeBlocks gives blocks back).
  virtual bool HasFreeList() const;
  // Bytes written after a memo's data. A kind with a terminator cannot hold
  // its first byte inside a memo.
  virtual std::string_view GetTerminator() const;
  // Memo length from the block header area (header included); -1 when the
  // header is not valid.
  virtual int32_t ReadBlockLength();
  virtual int32_t BlockHeaderSize() const;
  // Opens the file and reads the block size; false (reported) when the file
  // cannot be used.
  virtual bool OpenMemo();

  DiskFile* owner = nullptr;
  uint8_t versionByte = 0;
  std::vector<uint8_t> textBuffer;  // block header area, text, at least one 0x00
  int32_t textLength = 0;           // bytes of text after the block header area
  int32_t currentBlock = 0;
  int32_t blockCount = 0;  // blocks of the memo at countedBlock
  int32_t blockSize = 512;
  int32_t LineWidth = 255;
  uint8_t blockHeader[32] = {};

 protected:
  // Runs OpenMemo and sets `tag` when it succeeds. Called by each kind's
  // constructor (the kind's operations are not yet in place in ours).
  void Start(int32_t tag);
  // Reports (code, subcode) with the memo path or no text, and answers false.
  bool Fail(int32_t code, int32_t subcode, bool withPath = true);
  // Reads or writes at a 64-bit offset; false beyond what a DiskFile reaches.
  // A read that meets the end of the file answers false with lastError 221,
  // unreported.
  bool ReadAt(int64_t offset, void* buffer, int32_t count);
  bool WriteAt(int64_t offset, const void* buffer, int32_t count);
  // The blocks that the memo at `block` is known to occupy, 0 when unknown:
  // blockCount when it was counted for that block, otherwise measured.
  int32_t OccupiedBlocks(int32_t block);
  // Writes the memo that PrepareBlocks placed: the block header, `size` bytes
  // of `data`, the terminator and zeros up to the end of its blockCount
  // blocks, so that the file always ends on the last block handed out.
  // REQUIRES: PrepareBlocks succeeded for `size`.
  bool WriteRun(const uint8_t* data, int32_t size);

  int32_t countedBlock = 0;  // the block blockCount was counted for

 private:
  // Makes the buffer hold a text of `length` bytes; false (230/6104) when
  // that needs more than kMaxMemoBuffer.
  bool Reserve(int64_t length);
  // Inserts soft line ends so that no line is longer than LineWidth.
  void Wrap();
  // Start of line n, the end of its text (before its line end) and the start
  // of the line after it; false when there is no line n.
  bool FindLine(int32_t n, int32_t* start, int32_t* end, int32_t* next) const;
  // Whether the 0x8D at text offset `at` is a soft line end of ours.
  bool IsSoftBreak(int32_t at) const;
  // Reports and answers true when the data holds the kind's terminator.
  bool HoldsTerminator(const uint8_t* data, int32_t size);
  // After a memo moved: gives the blocks of its old place back, quietly (a
  // run that cannot be freed is only space lost, the memo is written).
  void FreeOldRun(int32_t oldBlock);
  uint8_t* TextData() { return textBuffer.data() + BlockHeaderSize(); }
  const uint8_t* TextData() const { return textBuffer.data() + BlockHeaderSize(); }

  // Text offsets of the 0x8D of each soft line end this object inserted,
  // ascending. Every other 0x8D of the text is a character.
  std::vector<int32_t> softBreaks;
};

// The memo file of the kind that `versionByte` names (0x83 dBASE III, 0x8B
// dBASE IV, 0x30 and 0xF5 FoxPro), or nullptr for a version without one. The
// caller tests Opened() (a missing file has been reported with 2/6101) and
// gives it the table's lock protocol.
std::unique_ptr<MemoFile> OpenMemoFileFor(DiskFile* owner, const std::string& tableFileName,
                                          uint8_t versionByte, uint8_t openMode);

}  // namespace vestrel
