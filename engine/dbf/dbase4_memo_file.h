// Dbase4MemoFile: the .DBT file of a dBASE IV table (version 0x8B). The block
// size is in the file header; each memo starts with an 8-byte block header
// (0xFF 0xFF, 8, length); freed runs of blocks form a chain from the header,
// and new memos take the first run that fits. A rewritten memo always goes to
// other blocks: its old run is freed only once the new memo is on disk.
#pragma once

#include <vector>

#include "engine/dbf/memo_file.h"

namespace vestrel {

class Dbase4MemoFile : public MemoFile {
 public:
  Dbase4MemoFile(DiskFile* owner, const std::string& tableFileName, uint8_t versionByte,
                 uint8_t openMode);

  bool PrepareBlocks(int32_t length) override;
  bool FreeBlocks(int32_t block) override;
  bool HasFreeList() const override;
  int32_t ReadBlockLength() override;
  int32_t BlockHeaderSize() const override;
  bool OpenMemo() override;

 private:
  // One run of the free chain: its first block, the next run, its length.
  struct FreeRun {
    int64_t block;
    int64_t next;
    int64_t run;
  };
  // The whole and the started blocks of the file; false after a reported
  // size failure.
  bool Blocks(int64_t* whole, int64_t* started);
  // Reads the chain from the header; a link at or past the end of the file
  // ends it, and `end` is the file's end rounded up to a whole block. False
  // (reported 1005/6199, nothing written) when it loops, links into the
  // header or holds a run that reaches past the end.
  bool ReadChain(std::vector<FreeRun>* chain, uint8_t header[32], int64_t* end);
};

}  // namespace vestrel
