// TVestrelDataSet: opening and closing, field definitions, record buffers,
// fetching, bookmarks, record numbers, field values by kind, translation,
// index names, and editing (edit start with the record lock, new record,
// post, cancel, delete, recall).
#include "engine/access/vestrel_dataset.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

#include "dataset/database_error.h"
#include "engine/services/char_tables.h"
#include "engine/services/file_names.h"

namespace vestrel {

using dataset::EDatabaseError;
using dataset::TBookmarkFlag;
using dataset::TDataSetState;
using dataset::TFieldType;
using dataset::TGetMode;
using dataset::TGetResult;
using dataset::TRecordBuffer;

namespace {

constexpr int32_t kBookmarkSize = 11;
// The byte telling that the bookmark text is still to be written from the
// record number (a fetch leaves it to the first reader).
constexpr int32_t kInfoTextPending = 4;
constexpr int32_t kInfoFlag = 5;
constexpr int32_t kInfoBookmark = 8;
constexpr int32_t kInfoSize = 19;

[[noreturn]] void Raise(const std::string& message) { throw EDatabaseError(message); }

// The record number as 10 right-aligned characters and a 0 byte.
void WriteBookmarkText(uint8_t* at, int32_t n) {
  std::memcpy(at, "          ", 11);  // ten blanks and the 0 byte
  const bool negative = n < 0;
  uint32_t value = negative ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
  int i = 9;
  while (value >= 100) {
    const uint32_t pair = value % 100;
    value /= 100;
    at[i--] = static_cast<uint8_t>('0' + pair % 10);
    at[i--] = static_cast<uint8_t>('0' + pair / 10);
  }
  if (value >= 10) {
    at[i--] = static_cast<uint8_t>('0' + value % 10);
    value /= 10;
  }
  at[i--] = static_cast<uint8_t>('0' + value);
  if (negative && i >= 0) at[i] = '-';
}

// A bookmark text read as a whole number, leading blanks allowed.
bool ReadBookmarkText(const uint8_t* at, int32_t* n) {
  int i = 0;
  while (i < 10 && at[i] == ' ') ++i;
  bool negative = false;
  if (i < 10 && at[i] == '-') {
    negative = true;
    ++i;
  }
  if (i >= 10 || at[i] < '0' || at[i] > '9') return false;
  int64_t value = 0;
  for (; i < 10 && at[i] != 0; ++i) {
    if (at[i] < '0' || at[i] > '9') return false;
    value = value * 10 + (at[i] - '0');
  }
  *n = static_cast<int32_t>(negative ? -value : value);
  return true;
}

bool IsEditState(TDataSetState s) {
  return s == TDataSetState::dsEdit || s == TDataSetState::dsInsert;
}

// A number read from a field, as a whole number of the field's size: halves
// go to the even neighbour; values beyond the size are held at its ends.
template <typename T>
T RoundedWhole(long double value) {
  const long double rounded = std::nearbyint(value);
  if (!(rounded >= std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  if (!(rounded <= std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(rounded);
}

}  // namespace

TVestrelDataSet::TVestrelDataSet() = default;

TVestrelDataSet::~TVestrelDataSet() {
  try {
    Close();
  } catch (...) {
    // A report raised while closing cannot leave a destructor; the table is
    // gone with it either way.
  }
  table.reset();
}

// ---- properties ----

void TVestrelDataSet::SetDatabaseName(const std::string& value) {
  if (value == databaseName) return;
  RegisterDatabaseName(value);
  CheckInactive();
  databaseName = value;
  DataEvent(dataset::TDataEvent::dePropertyChange, 0);
}

void TVestrelDataSet::SetTableName(const std::string& value) {
  CheckInactive();
  if (value != tableName) indexFiles.clear();
  tableName = value;
  DataEvent(dataset::TDataEvent::dePropertyChange, 0);
}

void TVestrelDataSet::SetIndexFiles(std::vector<std::string> names) {
  indexFiles = std::move(names);
  if (table) {
    OpenIndexFiles();
    Resync(false, false);
  }
}

void TVestrelDataSet::SetIndexName(const std::string& name) {
  indexName = name;
  if (table) {
    table->SelectMasterTag(indexName, true);
    Resync(false, false);
  }
}

void TVestrelDataSet::SetLockProtocol(TgsLokProtocol value) {
  lockProtocol = value;
  if (table) table->SetLockProtocol(static_cast<uint8_t>(value));
}

void TVestrelDataSet::SetReadOnly(bool value) {
  readOnly = table ? value || table->readOnly : value;
}

void TVestrelDataSet::SetUseDeleted(bool value) {
  useDeleted = value;
  if (table) table->ShowDeleted = value;
}

void TVestrelDataSet::SetUserID(int32_t value) {
  userID = value;
  if (table) table->UserID = value;
}

std::string TVestrelDataSet::TablePath() const {
  return DatabaseDirectory(databaseName) + tableName;
}

// ---- opening and closing ----

void TVestrelDataSet::InternalOpen() {
  table.reset();
  if (tableName.empty()) Raise("Table name missing");
  tableName = DefaultExtension(tableName, ".DBF");
  const std::string path = TablePath();
  if (!FileExists(path)) dataset::DatabaseErrorFmt("Cannot find file %s", path);
  const uint8_t openMode = static_cast<uint8_t>((readOnly ? 0 : 2) + (exclusive ? 0 : 48) + 16);
  table = std::make_unique<DatasetTable>(path, openMode, this);
  if (table->kindTag != kKindDbfTable) {
    table.reset();
    dataset::DatabaseErrorFmt("Error getting %s", path);
  }
  // An activation whose report the error event cleared leaves no usable file.
  if (!table->Activate()) dataset::DatabaseErrorFmt("Error getting %s", path);
  // The page the table's text is in; an odd declaration is kept in the
  // notice, never raised: the table is read by the rule.
  tableCodePage = ReadTableCodePage(table->DiskName(), table->headerImage[29]);

  readOnly = table->readOnly;
  table->ShowDeleted = useDeleted;
  table->SetReadAhead(readAhead);
  table->SetLockProtocol(static_cast<uint8_t>(lockProtocol));
  table->autoLock = autoLocking;
  table->UserID = userID;

  InternalInitFieldDefs();
  if (DefaultFields()) CreateFields();
  BindFields(true);

  SetBookmarkSize(kBookmarkSize);
  recordSize = static_cast<uint16_t>(table->recordLength);
  infoOffset = static_cast<uint16_t>(recordSize + CalcFieldsSize());
  bookmarkOffset = static_cast<uint16_t>(infoOffset + kInfoBookmark);
  bufferSize = static_cast<uint16_t>(infoOffset + kInfoSize);

  atTop = true;
  atBottom = false;
  if (!indexFiles.empty()) OpenIndexFiles();
  recordLocked = false;
}

void TVestrelDataSet::InternalClose() {
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  recordLocked = false;
  // The table is gone even when closing it reports a failure.
  std::unique_ptr<DatasetTable> closing = std::move(table);
  closing->Close();
}

void TVestrelDataSet::InternalInitFieldDefs() {
  FieldDefs().Clear();
  std::unique_ptr<DatasetTable> own;
  DatasetTable* source = table.get();
  if (!source) {
    own = std::make_unique<DatasetTable>(
        DatabaseDirectory(databaseName) + DefaultExtension(tableName, ".DBF"), 0x40, this);
    if (own->kindTag != kKindDbfTable) return;
    source = own.get();
  }
  for (int32_t n = 1; n <= source->fieldCount; ++n) {
    const char type = source->FieldType(n);
    const uint8_t width = source->FieldWidth(n);
    const uint8_t decimals = source->FieldDecimals(n);
    TFieldType kind = TFieldType::ftUnknown;
    int32_t size = 0;
    switch (type) {
      case 'C':
        kind = TFieldType::ftString;
        size = width;
        break;
      case 'N':
      case 'F':
        kind = decimals > 0 ? TFieldType::ftFloat
               : width < 5  ? TFieldType::ftSmallint
                            : TFieldType::ftInteger;
        break;
      case 'I':
        kind = TFieldType::ftInteger;
        break;
      case 'L':
        kind = TFieldType::ftBoolean;
        break;
      case 'D':
        kind = TFieldType::ftDate;
        break;
      case 'T':
        kind = TFieldType::ftDateTime;
        break;
      case 'M':
        kind = TFieldType::ftMemo;
        break;
      case 'B':
      case 'G':
        kind = TFieldType::ftBlob;
        break;
      default:
        continue;  // not reachable through the dataset
    }
    FieldDefs().Add(source->FieldName(n), kind, size, false, n);
  }
}

void TVestrelDataSet::OpenIndexFiles() {
  table->CloseIndexFiles();
  const std::string directory = DatabaseDirectory(databaseName);
  for (const std::string& name : indexFiles) {
    const std::string path = directory + DefaultExtension(name, ".NDX");
    if (!FileExists(path)) dataset::DatabaseErrorFmt("Cannot find file %s", path);
    if (table->OpenIndexFile(path) != 0) dataset::DatabaseErrorFmt("Error getting %s", path);
  }
  table->SelectMasterTag(indexName, false);
}

// ---- record buffers ----

TRecordBuffer TVestrelDataSet::AllocRecordBuffer() {
  const size_t size = bufferSize;
  TRecordBuffer buffer = new uint8_t[size > 0 ? size : 1];
  std::memset(buffer, 0, size > 0 ? size : 1);
  return buffer;
}

void TVestrelDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
  delete[] buffer;
  buffer = nullptr;
}

void TVestrelDataSet::ClearCalcFields(TRecordBuffer buffer) {
  std::memset(buffer + recordSize, 0, static_cast<size_t>(CalcFieldsSize()));
}

int32_t TVestrelDataSet::BufferRecNo(TRecordBuffer buffer) const {
  int32_t n = 0;
  std::memcpy(&n, buffer + infoOffset, sizeof n);
  return n;
}

const uint8_t* TVestrelDataSet::BookmarkText(TRecordBuffer buffer) {
  if (buffer[infoOffset + kInfoTextPending] != 0) {
    WriteBookmarkText(buffer + bookmarkOffset, BufferRecNo(buffer));
    buffer[infoOffset + kInfoTextPending] = 0;
  }
  return buffer + bookmarkOffset;
}

void TVestrelDataSet::GetBookmarkData(TRecordBuffer buffer, uint8_t* data) {
  std::memcpy(data, BookmarkText(buffer), kBookmarkSize);
}

void TVestrelDataSet::SetBookmarkData(TRecordBuffer buffer, const uint8_t* data) {
  std::memcpy(buffer + bookmarkOffset, data, kBookmarkSize);
  buffer[infoOffset + kInfoTextPending] = 0;
}

TBookmarkFlag TVestrelDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
  return static_cast<TBookmarkFlag>(buffer[infoOffset + kInfoFlag]);
}

void TVestrelDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
  buffer[infoOffset + kInfoFlag] = static_cast<uint8_t>(flag);
}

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
    // there first).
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
    if (moved) std::memcpy(buffer, table->recordBuffer.data(), recordSize);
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
  GoToBookmarkText(bookmark);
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
         n >= 1 && n <= table->recordCount;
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

// ---- field values ----

TRecordBuffer TVestrelDataSet::GetActiveRecBuf() {
  switch (State()) {
    case TDataSetState::dsBrowse:
      return IsEmpty() ? nullptr : ActiveBuffer();
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
    case TDataSetState::dsNewValue:
      return ActiveBuffer();
    case TDataSetState::dsCalcFields:
      return CalcBuffer();
    case TDataSetState::dsFilter:
      return table ? table->recordBuffer.data() : nullptr;
    case TDataSetState::dsOldValue:
      return recordLocked && table ? table->SavedRecord.data() : ActiveBuffer();
    default:
      return nullptr;
  }
}

namespace {

// The length of bytes[0..length) without its trailing blanks, eight at a time
// while it can.
size_t WithoutTrailingBlanks(const uint8_t* bytes, size_t length) {
  static constexpr uint64_t kBlanks = 0x2020202020202020ULL;
  while (length >= 8) {
    uint64_t word;
    std::memcpy(&word, bytes + length - 8, 8);
    if (word != kBlanks) break;
    length -= 8;
  }
  while (length > 0 && bytes[length - 1] == ' ') --length;
  return length;
}

// The number of a plain decimal field text ([sign] digits [. digits], blanks
// around it), as GetNumber reads it: the digits as a whole number divided by
// the power of ten of the decimals, both exact in a long double, so the one
// rounding of the division gives the value GetNumber's correctly rounded
// reading gives. False for any other text (exponents, "*", too many digits),
// which is left to GetNumber.
struct PlainDecimal {
  bool negative = false;
  uint64_t mantissa = 0;  // the digits as a whole number (at most 18 of them)
  int decimals = 0;       // digits after the point
  long double Value() const {
    static constexpr long double kPowers[] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,
                                              1e7L,  1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L,
                                              1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L};
    const long double magnitude =
        static_cast<long double>(static_cast<int64_t>(mantissa)) / kPowers[decimals];
    return negative ? -magnitude : magnitude;
  }
};

bool ReadPlainDecimal(const uint8_t* bytes, size_t width, PlainDecimal* number) {
  *number = PlainDecimal();
  size_t i = 0;
  while (i < width && bytes[i] == ' ') ++i;
  if (i == width || bytes[i] == 0) return true;  // blank: 0 (the text ends at a 0 byte)
  if (bytes[i] == '+' || bytes[i] == '-') number->negative = bytes[i++] == '-';
  int digits = 0;
  bool point = false;
  for (; i < width; ++i) {
    const uint8_t c = bytes[i];
    if (c >= '0' && c <= '9') {
      number->mantissa = number->mantissa * 10 + (c - '0');
      ++digits;
      number->decimals += point;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  // Only blanks may follow, up to the end of the field or its 0 byte.
  for (; i < width && bytes[i] != 0; ++i)
    if (bytes[i] != ' ') return false;
  return digits > 0 && digits <= 18;
}

// ---- numeric field texts as text, without reading their values ----
// A numeric field text of at most 16 bytes is classified sixteen bytes at a
// time: two little-endian words, byte i of the text in byte i % 8 of word
// i / 8, and one bit a byte in the masks (bit i for byte i).
constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighBits = 0x8080808080808080ULL;
constexpr uint64_t kBlankBytes = 0x2020202020202020ULL;

// The high bit of every byte of `word` that is 0 (no false ones: the low
// seven bits are added without a carry out of the byte).
uint64_t ZeroBytes(uint64_t word) {
  constexpr uint64_t kLow = 0x7F7F7F7F7F7F7F7FULL;
  return ~(((word & kLow) + kLow) | word) & kHighBits;
}

uint64_t BytesEqual(uint64_t word, uint8_t c) { return ZeroBytes(word ^ (kOnes * c)); }

// The high bit of every digit byte ('0' to '9').
uint64_t DigitBytes(uint64_t word) {
  const uint64_t high3 = BytesEqual(word & 0xF0F0F0F0F0F0F0F0ULL, 0x30);
  const uint64_t lowAbove9 =
      ((word & 0x0F0F0F0F0F0F0F0FULL) + 0x0606060606060606ULL) & (kOnes << 4);
  return high3 & ~(lowAbove9 << 3);
}

// The bytes' high bits gathered into bits 0 to 7 (byte i to bit i).
uint32_t Gather(uint64_t highBits) {
  return static_cast<uint32_t>((highBits * 0x0002040810204081ULL) >> 56);
}

// The first `width` bytes (1 to 16) of `bytes` as two words, blanks after
// them; nothing past them is read.
void LoadPadded(const uint8_t* bytes, size_t width, uint64_t word[2]) {
  word[0] = word[1] = kBlankBytes;
  if (width >= 8) {
    std::memcpy(&word[0], bytes, 8);
    if (width == 16) {
      std::memcpy(&word[1], bytes + 8, 8);
    } else if (width > 8) {
      // The last eight bytes, moved down to the start of the second word.
      uint64_t tail;
      std::memcpy(&tail, bytes + width - 8, 8);
      const unsigned shift = static_cast<unsigned>(16 - width) * 8;
      word[1] = (tail >> shift) | (kBlankBytes << (64 - shift));
    }
  } else if (width >= 4) {
    // The first and the last four bytes (overlapping, so alike where they
    // meet).
    uint32_t head, tail;
    std::memcpy(&head, bytes, 4);
    std::memcpy(&tail, bytes + width - 4, 4);
    word[0] =
        head | (static_cast<uint64_t>(tail) << ((width - 4) * 8)) | (kBlankBytes << (width * 8));
  } else {
    for (size_t i = 0; i < width; ++i) {
      const unsigned shift = static_cast<unsigned>(i) * 8;
      word[0] = (word[0] & ~(uint64_t{0xFF} << shift)) | (uint64_t{bytes[i]} << shift);
    }
  }
}

// The text AsString gives for a numeric field text of at most 16 bytes
// that ReadPlainDecimal reads ([sign] digits with at most one point, blanks
// around them), made from the text itself into `out` (32 bytes); false for
// every other text and where the conversion is not the digits' own. `whole`
// (a smallint or integer field): no point, at most `maxDigits` significant
// digits (so the value needs no rounding or clamping), "0" for a negative
// zero. Otherwise (a float field) the value is shown by FloatToText with 15
// significant digits: a value of at most 15 significant digits from 1e-4 to
// below 1e15, which the double read from it is within a unit in the last
// place of, is shown as those digits without leading zeros, without
// trailing zeros after the point and without a point with no digits after
// it ("0.5" below 1), in the decimal separator; a negative zero ("-0") is
// left to FloatToText.
bool NumberText(const uint8_t* bytes, size_t width, bool whole, int maxDigits, char* out,
                size_t* length) {
  if constexpr (std::endian::native != std::endian::little) return false;
  if (width == 0 || width > 16) return false;
  uint64_t word[2];
  LoadPadded(bytes, width, word);
  auto mask = [&](auto classify) {
    return Gather(classify(word[0])) | Gather(classify(word[1])) << 8;
  };
  const uint32_t blank = mask([](uint64_t w) { return BytesEqual(w, ' '); });
  const uint32_t digit = mask(DigitBytes);
  const uint32_t zeroDigit = mask([](uint64_t w) { return BytesEqual(w, '0'); });
  const uint32_t point = mask([](uint64_t w) { return BytesEqual(w, '.'); });
  const uint32_t minus = mask([](uint64_t w) { return BytesEqual(w, '-'); });
  const uint32_t sign = minus | mask([](uint64_t w) { return BytesEqual(w, '+'); });

  // The text between its leading and trailing blanks: a sign at its start,
  // then digits and at most one point. A 0 byte is no part of it.
  const uint32_t body = ~blank & ((1u << width) - 1);
  if (body == 0) {  // blank: 0
    out[0] = '0';
    *length = 1;
    return true;
  }
  const int first = std::countr_zero(body);
  const int last = 31 - std::countl_zero(body);
  const uint32_t span = ((2u << last) - 1) & ~((1u << first) - 1);
  const uint32_t signAt = sign & (1u << first);
  if ((span & ~(digit | point | signAt)) != 0) return false;
  const uint32_t points = point & span;
  if ((points & (points - 1)) != 0 || (whole && points != 0)) return false;
  const uint32_t digits = digit & span;
  if (digits == 0) return false;
  const bool negative = (minus & signAt) != 0;
  const uint32_t nonzero = digits & ~zeroDigit;
  if (nonzero == 0) {
    if (negative && !whole) return false;
    out[0] = '0';
    *length = 1;
    return true;
  }
  // Shown: from the first nonzero digit (from the point below 1) to the
  // last nonzero digit after the point, or else to the last digit before it.
  const int pointAt = points != 0 ? std::countr_zero(points) : last + 1;
  const int firstNonzero = std::countr_zero(nonzero);
  const int lastNonzero = 31 - std::countl_zero(nonzero);
  const int end = lastNonzero > pointAt ? lastNonzero : pointAt - 1;
  const int start = firstNonzero < pointAt ? firstNonzero : pointAt;
  const uint32_t shown = ((2u << end) - 1) & ~((1u << firstNonzero) - 1);
  if (std::popcount(digits & shown) > maxDigits) return false;
  if (firstNonzero > pointAt + 4) return false;  // below 1e-4
  uint8_t text[32];
  std::memcpy(text, word, 16);
  std::memcpy(text + 16, &kBlankBytes, 8);
  std::memcpy(text + 24, &kBlankBytes, 8);
  char* at = out;
  if (negative) *at++ = '-';
  if (start == pointAt) *at++ = '0';
  std::memcpy(at, text + start, 16);
  const char separator = dataset::FormatSettings().decimalSeparator;
  if (pointAt <= end) at[pointAt - start] = separator;
  at += end - start + 1;
  *length = static_cast<size_t>(at - out);
  return true;
}

// Whether bytes[0..length) are all from 1 to 0x7F: text without a 0 byte
// that reads the same in every code page the tables and windows use.
bool IsPlainAscii(const uint8_t* bytes, size_t length) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
  size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    // A byte above 0x7F sets its high bit, a 0 byte borrows into it.
    if (((word | (word - kOnes)) & kHigh) != 0) return false;
  }
  for (; i < length; ++i)
    if (bytes[i] - 1u >= 0x7Fu) return false;
  return true;
}

// The eight bytes of a date field as yyyymmdd when they are eight digits,
// tested and taken apart eight bytes at a time.
bool EightDigitDate(const uint8_t* bytes, int32_t* year, int32_t* month, int32_t* day) {
  uint64_t word;
  std::memcpy(&word, bytes, 8);
  constexpr uint64_t kHigh = 0xF0F0F0F0F0F0F0F0ULL, kZeros = 0x3030303030303030ULL;
  if ((word & kHigh) != kZeros || ((word + 0x0606060606060606ULL) & kHigh) != kZeros) return false;
  uint8_t d[8];
  const uint64_t digits = word - kZeros;
  std::memcpy(d, &digits, 8);
  *year = ((d[0] * 10 + d[1]) * 10 + d[2]) * 10 + d[3];
  *month = d[4] * 10 + d[5];
  *day = d[6] * 10 + d[7];
  return true;
}

}  // namespace

bool TVestrelDataSet::ReadFieldValue(dataset::TField& field, TRecordBuffer record, uint8_t* dest) {
  const int32_t n = field.FieldNo();
  const size_t size = static_cast<size_t>(field.DataSize());
  if (n > table->fieldCount) {
    std::memset(dest, 0, size);
    return false;
  }
  const FieldDescriptor& descriptor = table->fields[static_cast<size_t>(n - 1)];
  const size_t offset = static_cast<size_t>(std::max(0, descriptor.offset));
  if (offset >= recordSize) {
    std::memset(dest, 0, size);
    return false;
  }
  const uint8_t* bytes = record + offset;
  const size_t width = std::min<size_t>(descriptor.width, recordSize - offset);
  const char type = descriptor.type;
  // The accessors of the table, on the record in `record`, for the forms the
  // direct reading below leaves to them.
  auto viaTable = [&](auto&& read) {
    if (State() == TDataSetState::dsFilter) return read();
    RecordBufferScope lend(*table, record);
    return read();
  };
  PlainDecimal plain;
  const bool isPlain = (type == 'N' || type == 'F') && ReadPlainDecimal(bytes, width, &plain);
  auto number = [&] {
    if (isPlain) return plain.Value();
    return viaTable([&] { return table->GetNumber(n); });
  };
  // A whole number read as such needs no rounding.
  auto whole = [&](auto type) -> decltype(type) {
    using T = decltype(type);
    if (isPlain && plain.decimals == 0 && plain.mantissa <= static_cast<uint64_t>(INT32_MAX)) {
      const int64_t v = plain.negative ? -static_cast<int64_t>(plain.mantissa)
                                       : static_cast<int64_t>(plain.mantissa);
      return static_cast<T>(
          std::clamp<int64_t>(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
    }
    return RoundedWhole<T>(number());
  };
  switch (field.DataType()) {
    case TFieldType::ftString: {
      // GetString of a character field: the bytes without trailing blanks.
      // The text, then zero bytes up to the data size.
      size_t length = width;
      if (type == 'C') {
        length = WithoutTrailingBlanks(bytes, length);
        length = std::min<size_t>(length, static_cast<size_t>(field.Size()));
        std::memcpy(dest, bytes, length);
        std::memset(dest + length, 0, size - length);
        return length > 0;
      }
      const std::string text = viaTable([&] { return table->GetString(n); });
      length = std::min<size_t>(text.size(), static_cast<size_t>(field.Size()));
      std::memcpy(dest, text.data(), length);
      std::memset(dest + length, 0, size - length);
      return !text.empty();
    }
    case TFieldType::ftSmallint: {
      const int16_t v = whole(int16_t{});
      std::memcpy(dest, &v, sizeof v);
      return true;
    }
    case TFieldType::ftInteger: {
      const int32_t v = whole(int32_t{});
      std::memcpy(dest, &v, sizeof v);
      return true;
    }
    case TFieldType::ftBoolean: {
      // GetLogical: a field text found among the truth letters.
      const uint8_t c = bytes[0];
      const bool truth = width == 1
                             ? c == 'T' || c == 't' || c == 'Y' || c == 'y' || c == 'J' || c == 'j'
                             : viaTable([&] { return table->GetLogical(n); });
      const int16_t v = truth ? 1 : 0;
      std::memcpy(dest, &v, sizeof v);
      return true;
    }
    case TFieldType::ftFloat:
    case TFieldType::ftDateTime: {
      const double v = static_cast<double>(number());
      std::memcpy(dest, &v, sizeof v);
      return true;
    }
    case TFieldType::ftDate: {
      // GetFieldText (up to a 0 byte) without trailing blanks: yyyymmdd.
      std::memset(dest, 0, 4);
      int32_t year, month, day;
      if (width == 8 && EightDigitDate(bytes, &year, &month, &day)) {
        if (!dataset::IsValidCalendarDate(year, month, day)) return false;
        const int32_t v = dataset::EncodeDateNumber(year, month, day);
        std::memcpy(dest, &v, sizeof v);
        return true;
      }
      size_t length = 0;
      while (length < width && bytes[length] != 0) ++length;
      while (length > 0 && bytes[length - 1] == ' ') --length;
      if (length != 8) return false;
      int32_t parts[8];
      for (int i = 0; i < 8; ++i) {
        if (bytes[i] < '0' || bytes[i] > '9') return false;
        parts[i] = bytes[i] - '0';
      }
      year = ((parts[0] * 10 + parts[1]) * 10 + parts[2]) * 10 + parts[3];
      month = parts[4] * 10 + parts[5];
      day = parts[6] * 10 + parts[7];
      if (!dataset::IsValidCalendarDate(year, month, day)) return false;
      const int32_t v = dataset::EncodeDateNumber(year, month, day);
      std::memcpy(dest, &v, sizeof v);
      return true;
    }
    default:
      std::memset(dest, 0, size);
      return true;  // memos and blobs are served by the blob stream
  }
}

bool TVestrelDataSet::GetFieldData(dataset::TField& field, void* buffer) {
  TRecordBuffer record = GetActiveRecBuf();
  if (!record) return false;
  const size_t size = static_cast<size_t>(field.DataSize());
  if (field.FieldNo() < 1) {
    const uint8_t* at = record + recordSize + field.Offset();
    const bool has = at[0] != 0;
    const TDataSetState s = State();
    if (has && buffer &&
        (s == TDataSetState::dsBrowse || IsEditState(s) || s == TDataSetState::dsCalcFields))
      std::memcpy(buffer, at + 1, size);
    return has;
  }
  // ReadFieldValue fills the whole block, zero bytes where no value goes.
  if (buffer) return ReadFieldValue(field, record, static_cast<uint8_t*>(buffer));
  uint8_t small[264];
  std::vector<uint8_t> large;
  uint8_t* dest = small;
  if (size > sizeof small) {
    large.resize(size);
    dest = large.data();
  }
  return ReadFieldValue(field, record, dest);
}

bool TVestrelDataSet::GetFieldAsString(dataset::TField& field, std::string& text) {
  // The forms ReadFieldValue reads straight from the record bytes, as text;
  // every other form, and every text needing translation, goes the general
  // way.
  TRecordBuffer record = GetActiveRecBuf();
  const int32_t n = field.FieldNo();
  if (!record || n < 1 || n > table->fieldCount) return false;
  const FieldDescriptor& descriptor = table->fields[static_cast<size_t>(n - 1)];
  const size_t offset = static_cast<size_t>(std::max(0, descriptor.offset));
  if (offset >= recordSize) return false;
  const uint8_t* bytes = record + offset;
  const size_t width = std::min<size_t>(descriptor.width, recordSize - offset);
  const char type = descriptor.type;
  char out[dataset::kDateCharsMax];
  size_t length = 0;
  switch (field.DataType()) {
    case TFieldType::ftString: {
      if (type != 'C') return false;
      length =
          std::min<size_t>(WithoutTrailingBlanks(bytes, width), static_cast<size_t>(field.Size()));
      if (!IsPlainAscii(bytes, length)) return false;
      text.assign(reinterpret_cast<const char*>(bytes), length);
      return true;
    }
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftFloat: {
      const bool whole = field.DataType() != TFieldType::ftFloat;
      const int maxDigits = field.DataType() == TFieldType::ftSmallint ? 4 : whole ? 9 : 15;
      if ((type != 'N' && type != 'F') || !NumberText(bytes, width, whole, maxDigits, out, &length))
        return false;
      break;
    }
    case TFieldType::ftBoolean: {
      if (width != 1) return false;
      const uint8_t c = bytes[0];
      const bool truth = c == 'T' || c == 't' || c == 'Y' || c == 'y' || c == 'J' || c == 'j';
      std::memcpy(out, truth ? "True" : "False", 5);
      length = truth ? 4 : 5;
      break;
    }
    case TFieldType::ftDate: {
      int32_t year, month, day;
      if (width != 8 || !EightDigitDate(bytes, &year, &month, &day)) return false;
      // An invalid date is no date: no text.
      if (dataset::IsValidCalendarDate(year, month, day))
        length = dataset::DateToChars(year, month, day, out);
      break;
    }
    default:
      return false;
  }
  text.assign(out, length);
  return true;
}

void TVestrelDataSet::StoreFieldValue(dataset::TField& field, const uint8_t* value) {
  const int32_t n = field.FieldNo();
  switch (field.DataType()) {
    case TFieldType::ftString: {
      const char* text = reinterpret_cast<const char*>(value);
      table->PutString(
          n, value ? std::string_view(text, strnlen(text, static_cast<size_t>(field.Size())))
                   : std::string_view());
      break;
    }
    case TFieldType::ftSmallint: {
      int16_t v = 0;
      if (value) std::memcpy(&v, value, sizeof v);
      table->PutNumber(n, v);
      break;
    }
    case TFieldType::ftInteger: {
      int32_t v = 0;
      if (value) std::memcpy(&v, value, sizeof v);
      table->PutNumber(n, v);
      break;
    }
    case TFieldType::ftBoolean:
      table->PutLogical(n, value && value[0] != 0);
      break;
    case TFieldType::ftFloat:
    case TFieldType::ftDateTime: {
      double v = 0;
      if (value) std::memcpy(&v, value, sizeof v);
      table->PutNumber(n, v);
      break;
    }
    case TFieldType::ftDate: {
      std::string text = "        ";
      int32_t v = 0;
      if (value) std::memcpy(&v, value, sizeof v);
      int32_t year = 0, month = 0, day = 0;
      if (value && v >= 1) dataset::DecodeDateNumber(v, &year, &month, &day);
      if (dataset::IsValidCalendarDate(year, month, day)) {
        // yyyymmdd: the year in 4 digits, month and day in 2.
        const int32_t parts[3] = {year, month, day};
        const int widths[3] = {4, 2, 2};
        size_t at = 0;
        for (int p = 0; p < 3; ++p) {
          int32_t rest = parts[p];
          for (int w = widths[p] - 1; w >= 0; --w, rest /= 10)
            text[at + static_cast<size_t>(w)] = static_cast<char>('0' + rest % 10);
          at += static_cast<size_t>(widths[p]);
        }
      }
      table->PutFieldText(n, text);
      break;
    }
    default:
      break;
  }
}

void TVestrelDataSet::SetFieldData(dataset::TField& field, const void* buffer) {
  const TDataSetState s = State();
  if (!IsEditState(s) && s != TDataSetState::dsCalcFields && s != TDataSetState::dsFilter &&
      s != TDataSetState::dsNewValue)
    Raise("Dataset not in edit or insert mode");
  TRecordBuffer record = GetActiveRecBuf();
  if (!record) Raise("Dataset not in edit or insert mode");
  const uint8_t* value = static_cast<const uint8_t*>(buffer);
  if (field.FieldNo() < 1) {
    uint8_t* at = record + recordSize + field.Offset();
    at[0] = value ? 1 : 0;
    if (value) std::memcpy(at + 1, value, static_cast<size_t>(field.DataSize()));
  } else {
    if (s == TDataSetState::dsCalcFields) Raise("Dataset not in edit or insert mode");
    if (field.ReadOnly() && s != TDataSetState::dsFilter)
      dataset::DatabaseErrorFmt("Field '%s' cannot be modified", field.DisplayName());
    field.Validate(buffer);
    if (s == TDataSetState::dsFilter) {
      StoreFieldValue(field, value);
    } else {
      RecordBufferScope lend(*table, record);
      StoreFieldValue(field, value);
    }
  }
  if (s != TDataSetState::dsCalcFields && s != TDataSetState::dsFilter &&
      s != TDataSetState::dsNewValue)
    DataEvent(dataset::TDataEvent::deFieldChange, reinterpret_cast<intptr_t>(&field));
}

void TVestrelDataSet::Translate(const char* source, char* dest, bool toOem) {
  if (!source) {
    dest[0] = 0;
    return;
  }
  if (translateASCII) {
    // Every code page the tables and the windows use holds ASCII alike: a
    // text without bytes above 0x7F reads the same on both sides.
    size_t length = 0;
    while (static_cast<uint8_t>(source[length]) - 1u < 0x7Fu) ++length;
    if (source[length] == 0) {
      if (source != dest) std::memmove(dest, source, length + 1);
      return;
    }
    if (toOem)
      ProgramToTableText(tableCodePage.page, source, dest);
    else
      TableToProgramText(tableCodePage.page, source, dest);
  } else if (source != dest) {
    std::strcpy(dest, source);
  }
}

// ---- editing ----

void TVestrelDataSet::InternalEdit() {
  table->GoToRecord(BufferRecNo(ActiveBuffer()));
  // A refused lock has been reported (code 33, subcode 1112); the report
  // raises unless the error event cleared it.
  if (!table->LockRecord()) Raise("Record is locked by another user");
  recordLocked = true;
}

void TVestrelDataSet::InternalInsert() {
  // A buffer that never held a record has no number to go to.
  const int32_t n = BufferRecNo(ActiveBuffer());
  if (n >= 1) table->GoToRecord(n);
}

void TVestrelDataSet::InternalInitRecord(TRecordBuffer buffer) {
  table->BlankRecord();
  const size_t size = recordSize;
  if (table->SavedRecord.size() < size) table->SavedRecord.resize(size);
  std::memcpy(table->SavedRecord.data(), table->recordBuffer.data(), size);
  std::memcpy(buffer, table->recordBuffer.data(), size);
}

void TVestrelDataSet::InternalPost() {
  std::memcpy(table->recordBuffer.data(), ActiveBuffer(), recordSize);
  const bool written =
      State() == TDataSetState::dsEdit ? table->WriteCurrentRecord() : table->AppendRecord();
  // The edit state and the record lock stay for another post or a cancel.
  if (!written) Raise("Vestrel Error");
  table->Unlock();
  recordLocked = false;
  atTop = atBottom = false;
}

void TVestrelDataSet::InternalAddRecord(TRecordBuffer buffer, bool) {
  std::memcpy(table->recordBuffer.data(), buffer, recordSize);
  table->AppendRecord();
  table->Unlock();
  recordLocked = false;
  atTop = atBottom = false;
}

void TVestrelDataSet::InternalCancel() {
  table->DiscardPendingMemos();
  table->Unlock();
  recordLocked = false;
}

void TVestrelDataSet::WriteMark(bool deleted) {
  bool written;
  {
    struct ShowDeletedForTheWrite {
      DatasetTable& table;
      bool restore;
      ~ShowDeletedForTheWrite() { table.ShowDeleted = restore; }
    } show{*table, useDeleted};
    table->ShowDeleted = true;
    RecordBufferScope lend(*table, ActiveBuffer());
    written = deleted ? table->DeleteRecord() : table->RecallRecord();
  }
  if (!written) Raise(deleted ? "Cannot delete the record" : "Cannot recall the record");
}

void TVestrelDataSet::InternalDelete() {
  WriteMark(true);
  // A delete from edit state ends the edit: its record lock goes too.
  if (recordLocked) {
    table->Unlock();
    recordLocked = false;
  }
}

void TVestrelDataSet::Recall() {
  CheckActive();
  if (IsEmpty()) Raise("Cannot perform this operation on an empty dataset");
  UpdateCursorPos();
  WriteMark(false);
  Resync(false, false);
}

// ---- hooks of the table ----

void TVestrelDataSet::TableReportError(int32_t code, int32_t subcode, const char* text) {
  HandleVestrelError(OnVestrelError, code, subcode, text, &lastErrorText);
}

bool TVestrelDataSet::TableAcceptRecord() {
  if (!Filtered() || !OnFilterRecord) return true;
  const TDataSetState old = SetTempState(TDataSetState::dsFilter);
  bool accept = true;
  try {
    OnFilterRecord(*this, accept);
  } catch (...) {
    RestoreState(old);
    throw;
  }
  RestoreState(old);
  return accept;
}

int32_t TVestrelDataSet::TableResolveFormula(const char* who, const char* st, char* rsl, char& typ,
                                             bool& chg) {
  if (!OnFormula) return -1;
  bool tf = false;
  OnFormula(who ? who : "", st ? st : "", rsl ? rsl : "", typ, chg, tf);
  return tf ? 0 : -1;
}

}  // namespace vestrel
