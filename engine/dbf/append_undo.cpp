#include "engine/dbf/append_undo.h"

#include <algorithm>

#include "engine/dbf/dbf_file.h"
#include "engine/dbf/dbf_layout.h"

namespace vestrel {

AppendUndo::AppendUndo(DbfFile& file, int32_t at, int32_t length, int32_t knownSize)
    : file_(file), at_(at), size_(knownSize) {
  ++file_.reportSuppress;
  if (size_ < 0) size_ = file_.DiskFile::FileSize();
  if (size_ == at_ + 1) {
    tail_.assign(1, kDbfEndOfFile);
  } else if (size_ > at_) {
    tail_.resize(static_cast<size_t>(std::min(size_ - at_, length)));
    if (!file_.DiskFile::Read(at_, tail_.data(), static_cast<int32_t>(tail_.size()))) size_ = -1;
  }
  --file_.reportSuppress;
}

AppendUndo::~AppendUndo() {
  if (!keep_) Undo();
}

void AppendUndo::Undo() {
  if (keep_ || size_ < 0) return;
  keep_ = true;
  ++file_.reportSuppress;
  const int32_t code = file_.lastError;
  file_.CutBack(std::max(size_, at_));
  if (!tail_.empty()) file_.Write(at_, tail_.data(), static_cast<int32_t>(tail_.size()));
  file_.lastError = code;
  --file_.reportSuppress;
}

}  // namespace vestrel
