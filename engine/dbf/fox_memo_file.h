// FoxMemoFile: the .FPT file of a FoxPro 2 or Visual FoxPro table. The block
// size is in the file header; each memo starts with an 8-byte block header
// (type, data length), numbers big-endian. No free list.
#pragma once

#include "engine/dbf/memo_file.h"

namespace vestrel {

class FoxMemoFile : public MemoFile {
 public:
  FoxMemoFile(DiskFile* owner, const std::string& tableFileName, uint8_t versionByte,
              uint8_t openMode);

  bool PrepareBlocks(int32_t length) override;
  int32_t ReadBlockLength() override;
  int32_t BlockHeaderSize() const override;
  bool OpenMemo() override;
};

}  // namespace vestrel
