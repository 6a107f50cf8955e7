// MemoryDataSet: a small descendant of TDataSet over rows held in memory, so
// that the framework's ring, moves, editing and notifications are tested
// without a table file. It counts the rows it fetches.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "dataset/dataset.h"

namespace dataset::testing {

// Feeds the dataset framework from a vector of rows, addressed by a cursor that runs from 0
// (before the first) to size + 1 (after the last). GetRecord moves the cursor, copies a row into a
// flat record buffer with Fill and applies the filter; field reads and writes then touch only that
// buffer, picked by the dataset's state. Posting copies the buffer back into the vector through
// Store, finding an edited row by its key. Keys, not positions, serve as bookmarks, so they stay
// valid when other rows are deleted.
struct Row {
  int32_t key = 0;  // stable identity: the bookmark
  int32_t id = 0;
  std::string name;
  double price = 0;
  int32_t date = 0;  // date number, 0 = none
  bool ok = false;
};

class MemoryDataSet : public TDataSet {
 public:
  // Overwrites the keys the caller passed with 1, 2, 3 and so on. The body needs this->rows
  // because the parameter of the same name has already been moved from.
  explicit MemoryDataSet(std::vector<Row> rows = {}) : rows(std::move(rows)) {
    for (Row& r : this->rows) r.key = ++lastKey;
  }
  // Closes here because virtual calls made from the base destructor would no longer reach this
  // class's overrides, such as InternalClose and FreeRecordBuffer.
  ~MemoryDataSet() override { Close(); }

  std::vector<Row> rows;
  int32_t fetches = 0;
  bool readOnly = false;
  bool failOpen = false;
  bool failPost = false;
  // What SnapshotReading was told, in order.
  std::vector<bool> snapshotReading;

  // Appends `count` generated rows (id = position).
  void Generate(int32_t count) {
    rows.reserve(rows.size() + static_cast<size_t>(count));
    for (int32_t i = 1; i <= count; ++i) {
      Row r;
      r.key = ++lastKey;
      r.id = i;
      r.name = "Item " + std::to_string(i);
      r.price = i * 0.5;
      rows.push_back(std::move(r));
    }
  }

  // The 1-based position of the active record, found by key and not from the cursor. A key that is
  // in no row gives -1 + 1 = 0.
  int32_t RecNo() override {
    CheckActive();
    TRecordBuffer b = ActiveBuffer();
    return IsEmpty() || !b ? 0 : PositionOfKey(Layout(b)->key) + 1;
  }
  // Counts every row, including those a filter would reject.
  int32_t RecordCount() override {
    CheckActive();
    return static_cast<int32_t>(rows.size());
  }
  // Key order equals row order as long as rows are only appended and deleted, since new keys
  // always grow.
  int32_t CompareBookmarks(const TBookmark& a, const TBookmark& b) override {
    int32_t x = 0, y = 0;
    std::memcpy(&x, a.data(), 4);
    std::memcpy(&y, b.data(), 4);
    return x < y ? -1 : x > y ? 1 : 0;
  }

 protected:
  // Must stay free of types such as std::string: buffers are raw bytes that are zeroed with memset
  // and cast to this layout.
  struct Buffer {
    int32_t key;
    TBookmarkFlag flag;
    uint8_t nulls;  // bit per field: 1 = null
    int32_t id;
    // 10 characters and the ending 0, the block size of the NAME definition.
    char name[11];
    double price;
    int32_t date;
    int16_t ok;
  };
  static Buffer* Layout(TRecordBuffer b) { return reinterpret_cast<Buffer*>(b); }

  TRecordBuffer AllocRecordBuffer() override {
    // The calculated fields' area follows directly behind the Buffer struct, so their offsets
    // count from sizeof(Buffer).
    const size_t size = sizeof(Buffer) + static_cast<size_t>(CalcFieldsSize());
    TRecordBuffer b = new uint8_t[size];
    std::memset(b, 0, size);
    return b;
  }
  void FreeRecordBuffer(TRecordBuffer& b) override {
    delete[] b;
    b = nullptr;
  }
  uint16_t GetRecordSize() override { return sizeof(Buffer); }

  // Steps first, then fetches, and repeats in the same direction until the filter accepts a row or
  // an end is reached. With 3 rows and the cursor at 3, gmNext parks it at 4 and returns grEOF; a
  // following gmPrior steps back to 3. At either end the buffer is left untouched.
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override {
    const int32_t n = static_cast<int32_t>(rows.size());
    for (;;) {
      switch (mode) {
        case TGetMode::gmNext:
          if (cursor >= n) {
            cursor = n + 1;
            return TGetResult::grEOF;
          }
          ++cursor;
          break;
        case TGetMode::gmPrior:
          if (cursor <= 1) {
            cursor = 0;
            return TGetResult::grBOF;
          }
          --cursor;
          break;
        case TGetMode::gmCurrent:
          if (cursor < 1 || cursor > n) {
            if (doCheck) throw EDatabaseError("Record request beyond range of table");
            return TGetResult::grError;
          }
          break;
      }
      // Rows the filter goes on to reject are counted too.
      ++fetches;
      Fill(buffer, rows[static_cast<size_t>(cursor - 1)]);
      if (!Filtered() || !OnFilterRecord) break;
      // While the state is dsFilter, StateBuffer hands out this buffer, so the handler's field
      // reads see the candidate row and not the active record.
      filterBuffer = buffer;
      const TDataSetState old = SetTempState(TDataSetState::dsFilter);
      bool accept = true;
      OnFilterRecord(*this, accept);
      RestoreState(old);
      filterBuffer = nullptr;
      if (accept) break;
      // gmCurrent does not move the cursor, so looping again would test the same row forever.
      if (mode == TGetMode::gmCurrent) return TGetResult::grError;
    }
    // Runs only for an accepted row, after the filter has been asked.
    GetCalcFields(buffer);
    return TGetResult::grOK;
  }

  void InternalOpen() override {
    if (failOpen) throw EDatabaseError("Cannot open");
    // Definitions come first, as fields are created and bound from them. The open flag is set
    // last, so an exception on the way leaves IsCursorOpen false.
    InternalInitFieldDefs();
    if (DefaultFields()) CreateFields();
    BindFields(true);
    // Matches the 4 bytes of the key that the bookmark methods copy.
    SetBookmarkSize(4);
    cursor = 0;
    open = true;
  }
  void InternalClose() override {
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    open = false;
  }
  bool IsCursorOpen() override { return open; }
  // The last argument is the field number that selects the case in GetFieldData and SetFieldData
  // and the bit in nulls; change them together.
  void InternalInitFieldDefs() override {
    FieldDefs().Clear();
    FieldDefs().Add("ID", TFieldType::ftInteger, 0, false, 1);
    FieldDefs().Add("NAME", TFieldType::ftString, 10, false, 2);
    FieldDefs().Add("PRICE", TFieldType::ftFloat, 0, false, 3);
    FieldDefs().Add("WHEN", TFieldType::ftDate, 0, false, 4);
    FieldDefs().Add("OK", TFieldType::ftBoolean, 0, false, 5);
  }
  void InternalFirst() override { cursor = 0; }
  // One past the last row, so that the next gmPrior lands on the last one.
  void InternalLast() override { cursor = static_cast<int32_t>(rows.size()) + 1; }
  void InternalInitRecord(TRecordBuffer b) override {
    std::memset(b, 0, sizeof(Buffer));
    // Every field of a new record starts as null; SetFieldData clears a field's bit when it stores
    // a value.
    Layout(b)->nulls = 0xFF;
  }
  void InternalAddRecord(TRecordBuffer b, bool) override { AppendFrom(b); }
  // An edit rewrites its row in place; any other state appends, so an inserted record goes to the
  // end wherever the insert began.
  void InternalPost() override {
    if (failPost) throw EDatabaseError("Post failed");
    TRecordBuffer b = ActiveBuffer();
    if (State() == TDataSetState::dsEdit) {
      Store(b, rows[static_cast<size_t>(PositionOfKey(Layout(b)->key))]);
    } else {
      AppendFrom(b);
    }
  }
  // Needs the cursor on a row. It then stands on the following row, or on the new last one:
  // deleting row 3 of 3 leaves it at 2, deleting the only row at 0.
  void InternalDelete() override {
    rows.erase(rows.begin() + (cursor - 1));
    if (cursor > static_cast<int32_t>(rows.size())) cursor = static_cast<int32_t>(rows.size());
  }
  void InternalSetToRecord(TRecordBuffer b) override { GotoKey(Layout(b)->key); }
  void InternalGotoBookmark(const uint8_t* bookmark) override {
    int32_t key;
    std::memcpy(&key, bookmark, 4);
    GotoKey(key);
  }
  void GetBookmarkData(TRecordBuffer b, uint8_t* data) override {
    std::memcpy(data, &Layout(b)->key, 4);
  }
  void SetBookmarkData(TRecordBuffer b, const uint8_t* data) override {
    std::memcpy(&Layout(b)->key, data, 4);
  }
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer b) override { return Layout(b)->flag; }
  void SetBookmarkFlag(TRecordBuffer b, TBookmarkFlag f) override { Layout(b)->flag = f; }
  bool GetCanModify() override { return !readOnly; }
  void SnapshotReading(bool on) override { snapshotReading.push_back(on); }
  void ClearCalcFields(TRecordBuffer b) override {
    // Zeroes the flag byte in front of each calculated value too, so they all read as null until
    // stored again.
    std::memset(b + sizeof(Buffer), 0, static_cast<size_t>(CalcFieldsSize()));
  }

  // Picks the record that field access works on. A nullptr makes GetFieldData report null.
  TRecordBuffer StateBuffer() {
    switch (State()) {
      case TDataSetState::dsBrowse:
        return IsEmpty() ? nullptr : ActiveBuffer();
      case TDataSetState::dsEdit:
      case TDataSetState::dsInsert:
        return ActiveBuffer();
      case TDataSetState::dsCalcFields:
        return CalcBuffer();
      case TDataSetState::dsFilter:
        return filterBuffer;
      default:
        return nullptr;
    }
  }

  bool GetFieldData(TField& field, void* out) override {
    TRecordBuffer b = StateBuffer();
    if (!b) return false;
    if (field.FieldNo() < 1) {
      // A calculated value is one flag byte (0 means null) followed by its DataSize bytes.
      uint8_t* at = b + sizeof(Buffer) + field.Offset();
      if (!at[0]) return false;
      if (out) std::memcpy(out, at + 1, static_cast<size_t>(field.DataSize()));
      return true;
    }
    Buffer* r = Layout(b);
    if (r->nulls & (1 << field.FieldNo())) return false;
    // Without an output block the caller only asks whether the field is null.
    if (!out) return true;
    switch (field.FieldNo()) {
      case 1:
        std::memcpy(out, &r->id, 4);
        break;
      case 2:
        std::memcpy(out, r->name, 11);
        break;
      case 3:
        std::memcpy(out, &r->price, 8);
        break;
      case 4:
        std::memcpy(out, &r->date, 4);
        break;
      case 5:
        std::memcpy(out, &r->ok, 2);
        break;
    }
    return true;
  }

  void SetFieldData(TField& field, const void* in) override {
    const TDataSetState s = State();
    if (s != TDataSetState::dsEdit && s != TDataSetState::dsInsert &&
        s != TDataSetState::dsCalcFields)
      throw EDatabaseError("Dataset not in edit or insert mode");
    TRecordBuffer b = StateBuffer();
    if (field.FieldNo() < 1) {
      uint8_t* at = b + sizeof(Buffer) + field.Offset();
      at[0] = in ? 1 : 0;
      if (in) std::memcpy(at + 1, in, static_cast<size_t>(field.DataSize()));
      return;
    }
    if (field.ReadOnly())
      throw EDatabaseError("Field '" + field.DisplayName() + "' cannot be modified");
    // Runs before the buffer changes, so a handler that raises leaves the old value in place.
    // Calculated fields returned earlier and get neither this check nor the change event.
    field.Validate(in);
    Buffer* r = Layout(b);
    const uint8_t bit = static_cast<uint8_t>(1 << field.FieldNo());
    if (!in) {
      // Only the bit marks the null; the old bytes stay in the buffer.
      r->nulls |= bit;
    } else {
      r->nulls &= static_cast<uint8_t>(~bit);
      switch (field.FieldNo()) {
        case 1:
          std::memcpy(&r->id, in, 4);
          break;
        case 2:
          std::memcpy(r->name, in, 11);
          break;
        case 3:
          std::memcpy(&r->price, in, 8);
          break;
        case 4:
          std::memcpy(&r->date, in, 4);
          break;
        case 5:
          std::memcpy(&r->ok, in, 2);
          break;
      }
    }
    DataEvent(TDataEvent::deFieldChange, reinterpret_cast<intptr_t>(&field));
  }

 private:
  int32_t PositionOfKey(int32_t key) const {
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].key == key) return static_cast<int32_t>(i);
    return -1;
  }
  void GotoKey(int32_t key) {
    const int32_t at = PositionOfKey(key);
    if (at < 0) throw EDatabaseError("Bookmark not found");
    cursor = at + 1;
  }
  static void Fill(TRecordBuffer b, const Row& row) {
    Buffer* r = Layout(b);
    r->key = row.key;
    r->flag = TBookmarkFlag::bfCurrent;
    // A Row has no null flags, so date 0 and an empty name stand for null: with both, the mask is
    // 16 + 4 = 20. Id, price and ok are never null here.
    r->nulls = static_cast<uint8_t>((row.date == 0 ? 1 << 4 : 0) | (row.name.empty() ? 1 << 2 : 0));
    r->id = row.id;
    std::memset(r->name, 0, sizeof r->name);
    // At most 10 bytes are copied over the zeroed array, so the ending 0 survives; "Item 100000"
    // is read as "Item 10000".
    std::memcpy(r->name, row.name.data(), std::min<size_t>(row.name.size(), 10));
    r->price = row.price;
    r->date = row.date;
    r->ok = row.ok ? 1 : 0;
  }
  // Nulls turn into 0, "" or false, so a null price comes back from Fill as 0, while a null date
  // or name is null again. The row's key is left alone.
  static void Store(TRecordBuffer b, Row& row) {
    const Buffer* r = Layout(b);
    row.id = r->nulls & (1 << 1) ? 0 : r->id;
    row.name = r->nulls & (1 << 2) ? "" : std::string(r->name);
    row.price = r->nulls & (1 << 3) ? 0 : r->price;
    row.date = r->nulls & (1 << 4) ? 0 : r->date;
    row.ok = !(r->nulls & (1 << 5)) && r->ok;
  }
  void AppendFrom(TRecordBuffer b) {
    Row row;
    Store(b, row);
    // Always a fresh key, whatever the buffer holds, so no two appended rows share a bookmark.
    row.key = ++lastKey;
    rows.push_back(row);
    cursor = static_cast<int32_t>(rows.size());
  }

  int32_t cursor = 0;  // 0 before the first row, size + 1 after the last
  int32_t lastKey = 0;
  bool open = false;
  TRecordBuffer filterBuffer = nullptr;
};

}  // namespace dataset::testing
