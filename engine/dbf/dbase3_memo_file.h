// Dbase3MemoFile: the .DBT file of a dBASE III table (version 0x83). Blocks
// of 512 bytes, no block headers, each memo ended by two 0x1A bytes, and no
// free list: a memo that outgrows its blocks moves to the end of the file.
#pragma once

#include "engine/dbf/memo_file.h"

namespace vestrel {

class Dbase3MemoFile : public MemoFile {
 public:
  Dbase3MemoFile(DiskFile* owner, const std::string& tableFileName, uint8_t versionByte,
                 uint8_t openMode);

  bool PrepareBlocks(int32_t length) override;
  std::string_view GetTerminator() const override;
};

}  // namespace vestrel
