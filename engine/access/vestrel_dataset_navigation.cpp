// TVestrelDataSet: fetching records into the framework's buffers, bookmarks
// and record numbers.
#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/access/record_copy.h"
#include "engine/access/vestrel_dataset.h"
#include "engine/access/vestrel_dataset_internal.h"
#include "engine/services/scope_exit.h"

namespace vestrel {

using dataset::TBookmarkFlag;
using dataset::TDataSetState;
using dataset::TGetMode;
using dataset::TGetResult;
using dataset::TRecordBuffer;
using namespace detail;

// ---- fetching ----

TGetResult TVestrelDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) {
  bool moved = false;
  const bool fresh = directRead;
  directRead = false;
  if (fresh && mode == TGetMode::gmCurrent) {
    // The record a direct read (record number, bookmark) just reached: taken
    // as read, so that neither the filter nor ShowDeleted moves off it.
    std::memcpy(buffer, table->recordBuffer.data(), recordSize);
    moved = true;
  } else {
    // One read of the record by the table, then its bytes into the
    // framework's buffer (the table's record buffer is scratch between
    // fetches: every edit, post and field store puts the bytes it works on
    // there first). A move that raises part-way (the record filter) leaves
    // the table on the record the dataset's cursor is on.
    ScopeExit back([this, from = table->currentRecord] { table->ReturnTo(from); });
    switch (mode) {
      case TGetMode::gmNext:
        moved = table->GoToRecord(atTop ? TopRecord : NextRecord);
        atTop = false;
        break;
      case TGetMode::gmPrior:
        moved = table->GoToRecord(atBottom ? BottomRecord : PriorRecord);
        atBottom = false;
        break;
      case TGetMode::gmCurrent:
        moved = !atTop && !atBottom && table->GoToRecord(SameRecord);
        break;
    }
    back.Disarm();
    if (moved) CopyRecord(buffer, table->recordBuffer.data(), recordSize);
  }
  TGetResult result = table->EndFlag     ? TGetResult::grEOF
                      : table->BeginFlag ? TGetResult::grBOF
                                         : TGetResult::grError;
  if (moved || result != TGetResult::grError) {
    buffer[infoOffset + kInfoFlag] = static_cast<uint8_t>(TBookmarkFlag::bfCurrent);
    const int32_t n = table->currentRecord;
    std::memcpy(buffer + infoOffset, &n, sizeof n);
    if (CalcFieldsSize() > 0) GetCalcFields(buffer);
    buffer[infoOffset + kInfoTextPending] = 1;
    if (result == TGetResult::grError) result = TGetResult::grOK;
  } else if (doCheck) {
    Raise("Record request beyond range of table");
  }
  return result;
}

void TVestrelDataSet::InternalLast() {
  table->GoToRecord(BottomRecord);
  atBottom = true;
}

// ---- bookmarks, record numbers ----

void TVestrelDataSet::GoToBookmarkText(const uint8_t* bookmark) {
  int32_t n = 0;
  if (ReadBookmarkText(bookmark, &n) && table->GoToRecord(n)) return;
  Raise("Bookmark is invalid for table " + tableName);
}

void TVestrelDataSet::InternalGotoBookmark(const uint8_t* bookmark) {
  // A refused bookmark leaves the table on the record the cursor is on.
  ScopeExit back([this, from = table->currentRecord] { table->ReturnTo(from); });
  GoToBookmarkText(bookmark);
  // A record deleted since the bookmark was taken is not shown while deleted
  // records are hidden.
  if (!useDeleted && table->IsDeleted()) Raise("Bookmark is invalid for table " + tableName);
  back.Disarm();
  atTop = atBottom = false;
  directRead = true;
}

void TVestrelDataSet::InternalSetToRecord(TRecordBuffer buffer) {
  GoToBookmarkText(BookmarkText(buffer));
}

int32_t TVestrelDataSet::CompareBookmarks(const dataset::TBookmark& a,
                                          const dataset::TBookmark& b) {
  if (a.empty() && b.empty()) return 0;
  if (a.empty()) return -1;
  if (b.empty()) return 1;
  const int c =
      std::strncmp(reinterpret_cast<const char*>(a.data()), reinterpret_cast<const char*>(b.data()),
                   static_cast<size_t>(std::min(a.size(), b.size())));
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

bool TVestrelDataSet::BookmarkValid(const dataset::TBookmark& bookmark) {
  int32_t n = 0;
  return table && bookmark.size() == kBookmarkSize && ReadBookmarkText(bookmark.data(), &n) &&
         n >= 1 && n <= table->recordCount && (useDeleted || !RecordMarkedDeleted(n));
}

bool TVestrelDataSet::RecordMarkedDeleted(int32_t n) {
  const int64_t at = int64_t{table->headerLength} + int64_t{n - 1} * table->recordLength;
  if (at > std::numeric_limits<int32_t>::max()) return false;
  // One byte straight from the file: the table's position, record buffer and
  // saved record stay as they are. A read that fails answers not deleted.
  uint8_t mark = ' ';
  ++table->reportSuppress;
  const bool read = table->Read(static_cast<int32_t>(at), &mark, 1) && table->lastError == 0;
  --table->reportSuppress;
  return read && mark == '*';
}

int32_t TVestrelDataSet::RecordCount() {
  CheckActive();
  return table->recordCount;
}

int32_t TVestrelDataSet::RecNo() {
  CheckActive();
  TRecordBuffer buffer = State() == TDataSetState::dsCalcFields
                             ? CalcBuffer()
                             : (IsEmpty() ? nullptr : ActiveBuffer());
  return buffer ? BufferRecNo(buffer) : 0;
}

void TVestrelDataSet::SetRecNo(int32_t value) {
  CheckBrowseMode();
  if (BeforeScroll) BeforeScroll(*this);
  atTop = atBottom = false;
  directRead = table->GoToRecord(value);
  Resync(false, true);
  if (AfterScroll) AfterScroll(*this);
}

bool TVestrelDataSet::IsSequenced() { return table && !table->MasterIndex && !Filtered(); }

bool TVestrelDataSet::GetCurrentRecord(TRecordBuffer buffer) {
  if (IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != TBookmarkFlag::bfCurrent) return false;
  UpdateCursorPos();
  std::memcpy(buffer, table->recordBuffer.data(), recordSize);
  return true;
}

}  // namespace vestrel
