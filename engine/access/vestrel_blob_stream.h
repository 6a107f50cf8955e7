// TVestrelBlobStream: the byte stream over the memo of one memo or blob field
// of a TVestrelDataSet's current record. The whole memo is held in memory:
// loaded from the memo file when the stream is made (write mode starts empty)
// and written back as a whole when a changed stream is destroyed in edit or
// insert state; the memo goes to blocks of its own, whose number lands in the
// record buffer and reaches the table when the record is posted (the old memo
// stays whole until then; Cancel leaves it). The caller owns the stream; it must
// not outlive the dataset's state it was made in. User-interface thread only.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <vector>

#include "dataset/dataset_types.h"
#include "dataset/field.h"
#include "dataset/stream.h"

namespace vestrel {

class TVestrelDataSet;

// The application's display of an exception that cannot be raised (one met
// while a stream writes its memo back from its destructor). Nothing is shown
// without one.
void SetShowExceptionHook(std::function<void(const std::exception&)> hook);

class TVestrelBlobStream : public dataset::TStream {
 public:
  // Raises "Field '%s' cannot be modified" for a writing stream on a
  // read-only field and "Dataset not in edit or insert mode" outside those
  // states; std::bad_cast when the field's dataset is not a TVestrelDataSet.
  // With no record buffer in the dataset's state the stream stays empty.
  TVestrelBlobStream(dataset::TField& field, dataset::TBlobStreamMode mode);
  // Writes a changed memo back in edit or insert state (a failure is shown
  // through the exception hook, never raised); drops it otherwise.
  ~TVestrelBlobStream() override;

  int32_t Read(void* buffer, int32_t count) override;
  // Writes at the position and ends the data there. Bytes between an old end
  // and a position beyond it read as 0.
  int32_t Write(const void* buffer, int32_t count) override;
  // No bounds are checked; reads and writes outside the data move nothing.
  int32_t Seek(int32_t offset, dataset::TSeekOrigin origin) override;
  // Empties the data and marks the stream changed.
  void Truncate();

  bool Modified() const { return modified; }

 private:
  void Load();
  void WriteBack();

  dataset::TField& field;
  TVestrelDataSet* dataSet;
  dataset::TRecordBuffer recordBuffer = nullptr;
  int32_t fieldNo = 0;
  bool modified = false;
  // The memo bytes and one 0 byte after them; empty for no data.
  std::vector<uint8_t> data;
  int32_t size = 0;
  int32_t position = 0;
};

}  // namespace vestrel
