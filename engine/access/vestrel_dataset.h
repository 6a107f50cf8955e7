// TVestrelDataSet: the dataset component over one table file. It fills in the
// dataset framework's record-buffer protocol with a DatasetTable that it
// makes at every open and destroys at every close: records are read straight
// into the framework's buffers (one file read per record; a snapshot walk
// reads them in blocks through the table's read-ahead), field values are
// read and stored by kind through the table's value accessors, text is
// translated between the table's code page (code page 437 unless the table
// declares another) and the Windows code page of its script when
// TranslateASCII is on, and an edit holds the record's lock from its start to
// its post or cancel. An edit starts from the record as the file holds it when
// the lock is taken; a post, delete and recall write the record the active
// buffer shows, and a delete or recall writes only the mark.
//
// Record buffer (buffer size bytes): the record as stored (record size
// bytes), the calculated-field area, then at the info offset the physical
// record number (int32), a byte set while the bookmark is still to be
// written from that number, the bookmark flag, two spare bytes and the
// bookmark: the record number as 10 right-aligned characters and a 0 byte,
// so bookmarks order by record number when compared as texts.
//
// Engine failures reach TableReportError: OnVestrelError may clear them,
// otherwise they are raised as EDatabaseError ("Vestrel Error 33, Subcode
// 1112  <path>"). The component's own refusals are EDatabaseError too.
// Single-threaded (the user-interface thread). The component owns its table.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dataset/dataset.h"
#include "engine/access/dbf_table.h"
#include "engine/access/vestrel_aliases.h"
#include "engine/access/vestrel_types.h"
#include "engine/services/char_tables.h"
#include "engine/services/table_code_page.h"
#include "platform/code_pages.h"

namespace vestrel {

// OnFormula: (who, st, rsl, var Typ, var Chg, var tf); tf set true answers.
using TgsFormulaMake = std::function<void(const std::string& who, const std::string& st,
                                          const std::string& rsl, char& Typ, bool& Chg, bool& tf)>;

struct TFilterOptions {
  bool foCaseInsensitive = false;
  bool foNoPartialCompare = false;
};

class TVestrelDataSet : public dataset::TDataSet, public DatasetTableOwner {
 public:
  TVestrelDataSet();
  ~TVestrelDataSet() override;

  // ---- published properties ----
  // The version text; assigning it is ignored.
  std::string About() const { return kVestrelVersion; }
  void SetAbout(const std::string&) {}
  // Directory or alias of the table file; only while closed.
  const std::string& DatabaseName() const { return databaseName; }
  void SetDatabaseName(const std::string& value);
  // Read at the next open.
  bool Exclusive() const { return exclusive; }
  void SetExclusive(bool value) { exclusive = value; }
  // Stored; no effect in this component.
  TFilterOptions FilterOptions;
  // Index file names (".NDX" when without extension) and the master tag;
  // empty in this program.
  const std::vector<std::string>& IndexFiles() const { return indexFiles; }
  void SetIndexFiles(std::vector<std::string> names);
  const std::string& IndexName() const { return indexName; }
  void SetIndexName(const std::string& name);
  TgsLokProtocol LockProtocol() const { return lockProtocol; }
  void SetLockProtocol(TgsLokProtocol value);
  // While open: true whenever the file was opened without write access.
  bool ReadOnly() const { return readOnly; }
  void SetReadOnly(bool value);
  // Only while closed ("Cannot perform this operation on an open dataset");
  // a change empties IndexFiles.
  const std::string& TableName() const { return tableName; }
  void SetTableName(const std::string& value);
  bool TranslateASCII() const { return translateASCII; }
  void SetTranslateASCII(bool value) { translateASCII = value; }
  // Show records marked deleted; acts on the open table at once.
  bool UseDeleted() const { return useDeleted; }
  void SetUseDeleted(bool value);
  int32_t UserID() const { return userID; }
  void SetUserID(int32_t value);
  TgsFormulaMake OnFormula;
  TgsVestrelError OnVestrelError;
  // The message of the last engine failure that was raised.
  const std::string& LastErrorText() const { return lastErrorText; }

  // ---- operations ----
  // Clears the deletion mark of the current record ("Cannot recall the
  // record" when the write fails).
  void Recall();
  // The open table, nullptr while closed (the blob stream and search use it).
  DatasetTable* Table() const { return table.get(); }
  // The record buffer of the current state: browse the active one (none on
  // an empty dataset), edit/insert/new value the active one, calculated
  // fields the one being calculated, filter the table's own, old value the
  // table's saved record while a record is locked. nullptr otherwise.
  dataset::TRecordBuffer GetActiveRecBuf();
  // The database directory of DatabaseName followed by TableName.
  std::string TablePath() const;
  bool RecordLocked() const { return recordLocked; }
  // The code page the open table declares (437 when none; table_code_page.h),
  // read at each open.
  int TableCodePage() const { return tableCodePage.page; }
  // The 8-bit code page of the text the fields hand out and take, for the
  // step to and from Unicode: with TranslateASCII on the Windows page of the
  // table's script (Windows-1252 beside 437 and for undeclared tables, 1251
  // beside 866, 1250 beside 852; a Windows page or UTF-8 table's own page),
  // off the table's page (Windows-1252 for an undeclared table, as always).
  int TextCodePage() const {
    if (translateASCII) return ProgramTextCodePage(tableCodePage.page);
    return tableCodePage.Declared() ? tableCodePage.page : platform::kCodePage1252;
  }
  // Said once when the table opened: an unknown language driver id, a .cpg
  // naming no supported page, or byte 29 and the .cpg disagreeing; empty
  // when the declaration is sound.
  const std::string& CodePageNotice() const { return tableCodePage.notice; }
  uint16_t RecordSize() const { return recordSize; }
  uint16_t InfoOffset() const { return infoOffset; }

  int32_t RecNo() override;
  void SetRecNo(int32_t value) override;
  int32_t RecordCount() override;
  int32_t CompareBookmarks(const dataset::TBookmark& a, const dataset::TBookmark& b) override;
  bool BookmarkValid(const dataset::TBookmark& bookmark) override;
  bool GetCurrentRecord(dataset::TRecordBuffer buffer) override;
  void Translate(const char* source, char* dest, bool toOem) override;
  // Also tells the open table whether its moves must ask the filter.
  void SetFiltered(bool value) override;
  // Search and memo streams (vestrel_dataset_search.cpp, vestrel_blob_stream.cpp).
  bool Locate(std::string_view keyFields, const dataset::Variant& keyValues,
              dataset::TLocateOptions options) override;
  dataset::Variant Lookup(std::string_view keyFields, const dataset::Variant& keyValues,
                          std::string_view resultFields) override;
  std::unique_ptr<dataset::TStream> CreateBlobStream(dataset::TField& field,
                                                     dataset::TBlobStreamMode mode) override;

  // ---- hooks of the table ----
  void TableReportError(int32_t code, int32_t subcode, const char* text) override;
  bool TableAcceptRecord() override;
  int32_t TableResolveFormula(const char* who, const char* st, char* rsl, char& typ,
                              bool& chg) override;

  // The framework's helpers the search and blob stream need.
  using dataset::TDataSet::CheckBrowseMode;
  using dataset::TDataSet::DataEvent;
  using dataset::TDataSet::Resync;

 protected:
  dataset::TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(dataset::TRecordBuffer& buffer) override;
  dataset::TGetResult GetRecord(dataset::TRecordBuffer buffer, dataset::TGetMode mode,
                                bool doCheck) override;
  uint16_t GetRecordSize() override { return recordSize; }
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() override { return table != nullptr; }
  void InternalInitFieldDefs() override;
  void InternalFirst() override { atTop = true; }
  void InternalLast() override;
  void InternalHandleException() override {}
  void InternalInitRecord(dataset::TRecordBuffer buffer) override;
  void InternalAddRecord(dataset::TRecordBuffer buffer, bool append) override;
  void InternalPost() override;
  void InternalDelete() override;
  void InternalCancel() override;
  void InternalEdit() override;
  void InternalInsert() override;
  void InternalSetToRecord(dataset::TRecordBuffer buffer) override;
  void InternalGotoBookmark(const uint8_t* bookmark) override;
  void GetBookmarkData(dataset::TRecordBuffer buffer, uint8_t* data) override;
  void SetBookmarkData(dataset::TRecordBuffer buffer, const uint8_t* data) override;
  dataset::TBookmarkFlag GetBookmarkFlag(dataset::TRecordBuffer buffer) override;
  void SetBookmarkFlag(dataset::TRecordBuffer buffer, dataset::TBookmarkFlag flag) override;
  bool GetFieldData(dataset::TField& field, void* buffer) override;
  bool GetFieldAsString(dataset::TField& field, std::string& text) override;
  void SetFieldData(dataset::TField& field, const void* buffer) override;
  bool IsSequenced() override;
  bool GetCanModify() override { return !readOnly; }
  void ClearCalcFields(dataset::TRecordBuffer buffer) override;
  // The table's read-ahead buffer serves the records of a snapshot walk.
  void SnapshotReading(bool on) override;

 private:
  // Physical record number in a buffer's info bytes.
  int32_t BufferRecNo(dataset::TRecordBuffer buffer) const;
  // The buffer's bookmark text, written from its record number first when a
  // fetch left it to be written.
  const uint8_t* BookmarkText(dataset::TRecordBuffer buffer);
  // Closes the table's index files and opens those of IndexFiles, then
  // selects IndexName.
  void OpenIndexFiles();
  // Reads data field `field` of `record` into `dest` (zero-filled DataSize
  // bytes); false for no value.
  bool ReadFieldValue(dataset::TField& field, dataset::TRecordBuffer record, uint8_t* dest);
  // Stores `value` (nullptr: none) into the table's record buffer by kind.
  void StoreFieldValue(dataset::TField& field, const uint8_t* value);
  // The table on the record a bookmark names ("Bookmark is invalid for
  // table ..." otherwise).
  void GoToBookmarkText(const uint8_t* bookmark);
  // Whether record n carries the deletion mark in the file, read without
  // moving the table.
  bool RecordMarkedDeleted(int32_t n);
  // Delete and Recall: the mark written over the current record.
  void WriteMark(bool deleted);
  // Ends the block reading of a snapshot walk for the rest of it: a record
  // read again under its lock must come from the file, or an edit or mark
  // would start from, and write back, what the block held.
  void ReadRecordsFromFile();
  // Sets up textPlans for the fields of the open table.
  void MakeTextPlans();

  // How GetFieldAsString makes the text of a field straight from the record
  // bytes (by the field's Index), set up at open from the field's kind and
  // its descriptor: the field's place in the record, and the form of text
  // it has there (general: GetFieldAsString leaves it to the data block).
  enum FieldTextForm : uint8_t {
    kTextGeneral,
    kTextChars,    // a character field as text
    kTextWhole,    // a numeric field as a smallint or integer
    kTextFloat,    // a numeric field as a float
    kTextLogical,  // a logical field of one byte
    kTextDate,     // a date field of eight bytes
  };
  struct FieldTextPlan {
    uint16_t offset = 0;
    uint8_t width = 0;  // within the record
    FieldTextForm form = kTextGeneral;
    uint8_t maxDigits = 0;  // significant digits a number may show as its own
    uint32_t size = 0;      // characters of a string field
  };
  std::vector<FieldTextPlan> textPlans;

  std::unique_ptr<DatasetTable> table;
  bool atTop = false;
  bool atBottom = false;
  uint16_t recordSize = 0;
  uint16_t infoOffset = 0;
  uint16_t bookmarkOffset = 0;
  uint16_t bufferSize = 0;
  std::vector<std::string> indexFiles;
  bool readAhead = false;
  bool autoLocking = true;
  std::string lastErrorText;
  bool recordLocked = false;
  vestrel::TableCodePage tableCodePage;
  // The table's record buffer holds the record a direct read reached; the
  // next fetch of the current record takes it as it is.
  bool directRead = false;

  std::string databaseName;
  std::string tableName;
  std::string indexName;
  bool exclusive = false;
  TgsLokProtocol lockProtocol = TgsLokProtocol::Default;
  bool readOnly = false;
  bool translateASCII = true;
  bool useDeleted = false;
  int32_t userID = 0;
};

}  // namespace vestrel
