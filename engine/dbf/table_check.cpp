// The table check, in the order it reads: the header and field descriptors,
// the records (deletion marks, values, memo block numbers), the end of the
// file, the memo file (each memo the records point at, memos that share
// blocks, the dBASE IV free chain, blocks nothing holds), and the journal
// files beside the table.
#include "engine/dbf/table_check.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/dbf/byte_order.h"
#include "engine/dbf/dbf_file.h"
#include "engine/dbf/dbf_layout.h"
#include "engine/dbf/dbf_numbers.h"
#include "engine/dbf/memo_file.h"
#include "engine/dbf/memo_layout.h"
#include "engine/dbf/pack_switch.h"
#include "engine/services/dates.h"
#include "engine/services/disk_file.h"
#include "engine/services/error_codes.h"
#include "platform/file_io.h"

namespace vestrel {
namespace {

// Denies nothing to other programs, so the table may be in use and change during the check. Its
// size is therefore taken once, and the record count is worked out from that one value.
constexpr uint8_t kSharedRead = platform::kAccessRead | platform::kShareDenyNone;
// Records are read in pieces of about this many bytes.
constexpr int32_t kReadPiece = 1 << 20;
// Field bytes as the number accessors read them: at most this many.
constexpr size_t kNumberReadLength = 31;

// The high four bits pick the first digit and the low four the second: 26 gives 1 and 10, so
// "0x1A".
std::string Hex(uint8_t byte) {
  static const char kDigits[] = "0123456789ABCDEF";
  return std::string("0x") + kDigits[byte >> 4] + kDigits[byte & 0x0F];
}

// Bytes in double quotes: printable ASCII as it is, every other byte, a
// double quote and a backslash as \xNN.
std::string Shown(std::string_view bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (const char c : bytes) {
    // Unsigned, because a byte from 0x80 up may be negative as a char, and its shifted value would
    // then index before the digits.
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F && u != '"' && u != '\\') {
      out += c;
    } else {
      // Escaping the quote and the backslash too leaves one reading of the output: the bytes 41 22
      // 0A become "A\x22\x0A".
      out += "\\x";
      out += kDigits[u >> 4];
      out += kDigits[u & 0x0F];
    }
  }
  return out + "\"";
}

// The field's text as the accessors take it: its bytes up to the first 0x00.
std::string_view FieldText(const uint8_t* bytes, size_t width) {
  // Fields stand side by side in the record with nothing between them, so the search for 0x00 must
  // stop at `width`. The view points into the caller's buffer and is good only until the next
  // piece of records is read into it.
  const auto* text = reinterpret_cast<const char*>(bytes);
  return std::string_view(text, strnlen(text, width));
}

// Takes off blanks (0x20) only; a tab stays part of the value. A field of nothing but blanks
// becomes an empty view, which the checks of numbers, dates and logicals accept as no value.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

// These types are told from text by the version as well as the letter: the same letter in a table
// of another version is not binary here. Their bytes may hold 0x00 anywhere, so they must not go
// through FieldText.
bool IsBinaryForm(uint8_t version, char type) {
  return version == kVersionVisualFoxPro &&
         std::string_view("BGIMTY").find(type) != std::string_view::npos;
}

// One read of `count` bytes at `offset`; false (lastError set) when it did
// not give them all. The files here report nothing, so lastError tells.
bool ReadAt(DiskFile& file, int64_t offset, void* buffer, int32_t count) {
  // The cast loses nothing: the offsets passed here lie within a file whose size was itself given
  // as an int32_t.
  file.Read(static_cast<int32_t>(offset), buffer, count);
  return file.lastError == 0;
}

// A memo field's block and where the record points at it from.
struct MemoRef {
  // Above 0 for the entries of memos_, since CheckValue leaves out fields that point at no memo.
  int64_t block;
  // Counted from 1, as in the findings, where 0 stands for the file as a whole.
  int32_t record;
  int32_t field;  // index into the field table
};

// A memo that was found, in bytes and in the blocks its writer gave it.
struct MemoSpan {
  int64_t start, end;                 // bytes [start, end) that the memo uses
  int64_t block, tightEnd, givenEnd;  // blocks [block, tightEnd) used, [block, givenEnd) given
  int32_t record;
  int32_t field;
};

// One entry of the dBASE IV free chain: block 7 with a run of 3 covers blocks 7, 8 and 9.
struct FreeRun {
  int64_t block, run;
};

// One check of one table, used for a single Run. The header stage sets the version, the lengths
// and fields_; the record stage needs them and fills memos_; the memo stage judges the memo file
// against memos_. Damage is counted in the result and sent to the sink, while `code` is set when a
// file could not be read or judged. Findings about single memos wait in memoFindings_ until they
// can be sent in record order.
class Checker {
 public:
  Checker(const std::string& name, const CheckSink& sink, CheckResult* result)
      : sink_(sink), result_(*result), table_(TableFileName(name), kSharedRead) {
    // Keeps the file object from reporting errors itself; this class turns them into a result code
    // or a finding.
    ++table_.reportSuppress;
  }

  void Run() {
    result_.path = table_.DiskName();
    if (!table_.existedAtStart) {
      result_.code = kErrFileNotFound;
      return;
    }
    // Reports are suppressed, so only lastError tells how a call went.
    table_.Open();
    if (table_.lastError != 0) {
      result_.code = table_.lastError;
      return;
    }
    // A switch of a compacted pair that was cut off: which pair is the
    // table is what the next open settles; the files as they lie now may be
    // half of each.
    const PackJournalState pack = ReadPackJournalState(table_.DiskName());
    if (pack == PackJournalState::kSwitching) {
      Find(0,
           "a compacting of the table was cut off while its files were being switched (" +
               PackJournalPath(table_.DiskName()) +
               "): the next open of the table finishes it; the files are not checked until then");
      return;
    }
    // False from either stage means that what follows has nothing sound to build on, so the
    // journals are not looked at either. Trouble in the memo stage ends only that stage, and
    // CheckJournals still runs.
    if (!CheckHeader() || !CheckRecords()) return;
    CheckMemoFile();
    CheckJournals(pack);
  }

 private:
  // Counts the finding before handing it to the sink, so the totals in the result match what the
  // sink was given. Notes are counted apart from problems.
  void Find(int32_t record, std::string text, bool note = false) {
    ++(note ? result_.notes : result_.problems);
    sink_(CheckFinding{record, std::move(text), note});
  }
  void Note(int32_t record, std::string text) { Find(record, std::move(text), true); }
  void FindInField(int32_t record, int32_t field, const std::string& text) {
    const FieldDescriptor& f = fields_[static_cast<size_t>(field)];
    Find(record, "field " + f.Name() + " (" + std::string(1, f.type) + "): " + text);
  }
  bool Failed() {
    // A failure without an error code still has to show in the result, so it becomes a short read.
    // The false is for callers to pass straight on.
    result_.code = table_.lastError != 0 ? table_.lastError : kErrShortRead;
    return false;
  }

  // ---------------------------------------------------------------- header

  bool CheckHeader() {
    size_ = table_.FileSize();
    if (size_ < 0) return Failed();
    if (size_ < static_cast<int32_t>(kDbfHeaderSize)) {
      Find(0, "the file is " + std::to_string(size_) + " bytes long, shorter than a table's " +
                  "32-byte header");
      return false;
    }
    if (!ReadAt(table_, 0, header_, kDbfHeaderSize)) return Failed();
    version_ = header_[kHdrVersion];
    if (!IsAcceptedVersion(version_)) {
      // Some other kind of table, or none: nothing here can be judged.
      Note(0, "the version byte " + Hex(version_) + " is of no table kind this program reads");
      result_.code = kErrNotATable;
      return false;
    }
    headerLength_ = byte_order::GetLE16(header_ + kHdrHeaderLength);
    recordLength_ = byte_order::GetLE16(header_ + kHdrRecordLength);
    const auto fixedPart = static_cast<int32_t>(HeaderLength(0, version_));
    // Must come before CheckFields, which subtracts the fixed part to size its buffer; a shorter
    // header would give a negative size.
    if (headerLength_ < fixedPart) {
      Find(0, "the header length " + std::to_string(headerLength_) +
                  " is shorter than the fixed part of the header (" + std::to_string(fixedPart) +
                  " bytes)");
      return false;
    }
    // The record count below is a division by this length, and the read loop steps by it.
    if (recordLength_ == 0) {
      Find(0, "the record length is 0");
      return false;
    }
    if (size_ < headerLength_) {
      Find(0, "the file ends at byte " + std::to_string(size_) + ", inside its header (" +
                  std::to_string(headerLength_) + " bytes)");
      return false;
    }
    if (headerLength_ == fixedPart) {
      // Written for a shape without attributes: sound, but nothing this
      // program can show.
      Note(0, "the table has no fields; this program does not open such a table");
    } else if (!CheckFields(fixedPart)) {
      return false;
    }

    // Counted from the file's size, not from the header's own count, which is only compared with
    // it. The division drops a tail that is no whole record: with a header of 97 bytes, records of
    // 50 and a file of 248, 151 / 50 gives 3 records and leaves 1 byte for the end mark.
    records_ = (size_ - headerLength_) / recordLength_;
    result_.records = records_;
    const uint32_t counted = byte_order::GetLE32(header_ + kHdrRecordCount);
    if (counted != static_cast<uint32_t>(records_)) {
      // The finding is placed at the first record on which the two counts disagree: 10 counted and
      // 8 held gives record 9, 5 counted and 8 held gives record 6. The sum is made in 64 bits and
      // capped, as a count near the top of the range would overflow the record number.
      const int64_t first = std::min<int64_t>(counted, records_) + 1;
      Find(static_cast<int32_t>(std::min<int64_t>(first, INT32_MAX)),
           "the header counts " + std::to_string(counted) + " records, the file holds " +
               std::to_string(records_));
    }
    return true;
  }

  bool CheckFields(int32_t fixedPart) {
    // Room for the descriptors and one byte more for the terminator. If the fixed part is 33 bytes
    // and the header 97, that is 65 bytes: two descriptors of 32 and the terminator.
    std::vector<uint8_t> area(static_cast<size_t>(headerLength_ - fixedPart + 1));
    if (!ReadAt(table_, kDbfHeaderSize, area.data(), static_cast<int32_t>(area.size())) &&
        table_.lastError != kErrShortRead) {
      return Failed();
    }
    // ReadAt judges a call by lastError, so the short read let through above is cleared here. The
    // buffer began as zeros, and ParseFields judges whatever arrived.
    table_.lastError = 0;
    if (!ParseFields(area, recordLength_, &fields_)) {
      Find(0, "the field descriptors do not fit the record length " +
                  std::to_string(recordLength_) + ", or there are none or more than " +
                  std::to_string(kMaxFields));
      return false;
    }
    const size_t terminator = fields_.size() * kDbfDescriptorSize;
    if (area[terminator] != kDbfHeaderTerminator) {
      // Some programs leave it out; the header length says where the
      // records start all the same.
      Note(0, "the header terminator 0x0D is missing after the " + std::to_string(fields_.size()) +
                  " field descriptors (" + Hex(area[terminator]) + " there)");
    }
    const FieldDescriptor& last = fields_.back();
    const int32_t used = last.offset + last.width;
    // Reported without stopping: records are still stepped by the header's record length, and the
    // fields are read at their own offsets within each.
    if (used != recordLength_) {
      Find(0, "the fields take " + std::to_string(used) + " bytes of each record, the record " +
                  "length is " + std::to_string(recordLength_));
    }
    return true;
  }

  // ---------------------------------------------------------------- records

  bool CheckRecords() {
    // Whole records only, so none is split between two reads. Records of 100 bytes give 10485 to a
    // piece, 1048500 bytes in all.
    const int32_t perPiece = std::max(1, kReadPiece / recordLength_);
    std::vector<uint8_t> piece(static_cast<size_t>(perPiece) * recordLength_);
    for (int32_t first = 1; first <= records_; first += perPiece) {
      const int32_t count = std::min(perPiece, records_ - first + 1);
      // Widened before the multiplication, since record number times length is worked out before
      // it is known to fit in 32 bits.
      const int64_t at = headerLength_ + static_cast<int64_t>(first - 1) * recordLength_;
      if (!ReadAt(table_, at, piece.data(), count * recordLength_)) {
        return Failed();
      }
      for (int32_t i = 0; i < count; ++i) {
        CheckRecord(first + i, piece.data() + static_cast<size_t>(i) * recordLength_);
      }
    }
    // What the whole records leave over decides the case: 0 bytes is a missing end mark, 1 byte
    // should be that mark, and more is taken as the start of a record that was never completed.
    const int32_t rest = (size_ - headerLength_) % recordLength_;
    const int64_t end = headerLength_ + static_cast<int64_t>(records_) * recordLength_;
    if (rest == 0) {
      // Several programs write none; nothing reads it.
      Note(records_, "no end mark (0x1A) after the last record");
    } else if (rest == 1) {
      uint8_t mark = 0;
      if (!ReadAt(table_, end, &mark, 1)) return Failed();
      if (mark != kDbfEndOfFile) {
        Find(records_,
             "the byte after the last record is " + Hex(mark) + ", not the end mark 0x1A");
      }
    } else {
      Find(records_, std::to_string(rest) + " bytes of a record that was cut off follow the " +
                         "last whole record");
    }
    return true;
  }

  // The mark does not decide whether the values are checked: those of a deleted record are checked
  // as well and its memo numbers collected, so its memos count as held and not as lost space.
  void CheckRecord(int32_t n, const uint8_t* record) {
    const uint8_t mark = record[0];
    if (mark == '*') {
      ++result_.deleted;
    } else if (mark == 0x00) {
      // Written by some programs for a record in use, and read so.
      Note(n, "the deletion mark is 0x00, read as a record in use");
    } else if (mark == kDbfEndOfFile) {
      Find(n, "an end mark (0x1A) stands where the record's deletion mark belongs");
    } else if (mark != ' ') {
      Find(n, "the deletion mark " + Hex(mark) + " is neither a blank nor *");
    }
    for (size_t i = 0; i < fields_.size(); ++i) {
      CheckValue(n, static_cast<int32_t>(i), record + fields_[i].offset);
    }
  }

  void CheckValue(int32_t n, int32_t index, const uint8_t* bytes) {
    const FieldDescriptor& f = fields_[static_cast<size_t>(index)];
    const char type = f.type;
    if (IsMemoField(version_, type)) {
      int64_t block = 0;
      // False means that the bytes form no block number. A field that reads well but gives 0
      // points at no memo and is passed over without a finding.
      if (!ReadMemoBlock(version_, bytes, f.width, &block)) {
        FindInField(n, index,
                    Shown(TrimBlanks(FieldText(bytes, f.width))) + " is no memo block number");
      } else if (block > 0) {
        memos_.push_back({block, n, index});
      }
      return;
    }
    // Must stand before FieldText, which would cut a binary value at its first zero byte.
    if (IsBinaryForm(version_, type)) return;
    const std::string_view raw = FieldText(bytes, f.width);
    switch (type) {
      case 'N':
      case 'F': {
        const std::string_view text = TrimBlanks(raw);
        // A field of asterisks is how GDAL and shapelib write no number.
        if (text.find_first_not_of('*') == std::string_view::npos) return;
        long double value = 0;
        // Cut to the length the number accessors read, so the check judges the same characters
        // they would; the finding still shows the whole text.
        if (!ParseDbfNumber(text.substr(0, kNumberReadLength), &value)) {
          FindInField(n, index, Shown(text) + " is no number");
        }
        return;
      }
      case 'D': {
        const std::string_view text = TrimBlanks(raw);
        // Eight zeros are how several programs leave a date empty.
        if (text.empty() || text == "00000000") return;
        if (FileTextToDayNumber(text) == -1) FindInField(n, index, Shown(text) + " is no date");
        return;
      }
      case 'L': {
        const std::string_view text = TrimBlanks(raw);
        // One letter or nothing: an empty field passes, "T" passes, "X" and "TF" are reported.
        if (text.size() > 1 || (text.size() == 1 && std::string_view("?TtYyJjFfNn").find(text[0]) ==
                                                        std::string_view::npos)) {
          FindInField(n, index, Shown(text) + " is no logical value");
        }
        return;
      }
      // Other types, character fields among them, have no form to check here.
      default:
        return;
    }
  }

  // ---------------------------------------------------------------- memo file

  void CheckMemoFile() {
    bool hasMemoField = false;
    for (const FieldDescriptor& f : fields_) hasMemoField |= IsMemoField(version_, f.type);
    // Counts the fields that point at a memo, not the memos: two fields at one block count as 2.
    result_.memos = static_cast<int32_t>(memos_.size());
    const MemoKind kind = MemoKindOf(version_);
    bool expected = HasMemoFile(version_, header_[kHdrFlags]);
    // Made before it is known whether a memo file is expected, because the test below needs to
    // know if one exists.
    DiskFile memo(MemoFileName(), kSharedRead);
    ++memo.reportSuppress;
    if (!expected) {
      // Some writers leave the memo flag of a Visual FoxPro table clear
      // though its memo fields point into the memo file beside it.
      if (kind == MemoKind::kFox && hasMemoField && memo.existedAtStart) {
        expected = true;
      } else if (!memos_.empty()) {
        // memos_ was filled in record order, so its front is the first record concerned. One
        // finding stands for them all.
        Find(memos_.front().record, std::to_string(memos_.size()) +
                                        " memo fields point at memos, but the table's " +
                                        "version byte " + Hex(version_) + " gives it no memo file");
        return;
      }
    }
    if (!expected) return;
    if (!memo.existedAtStart) {
      Find(0, "the memo file " + memo.DiskName() + " is missing" +
                  (memos_.empty() ? std::string()
                                  : "; " + std::to_string(memos_.size()) +
                                        " memo fields point at memos in it"));
      return;
    }
    memo.Open();
    if (memo.lastError != 0) {
      result_.code = memo.lastError;
      return;
    }
    memoPath_ = memo.DiskName();
    const int32_t size = memo.FileSize();
    if (size < 0) {
      result_.code = memo.lastError;
      return;
    }
    MemoHeader header;
    // A code means the header could not be read; header.problem means it was read but makes no
    // sense. Both end the stage, since the block size and first block used from here on come from
    // it.
    if (int32_t code = ReadMemoHeader(memo.handle, kind, &header)) {
      result_.code = code;
      return;
    }
    if (!header.problem.empty()) {
      Find(0, header.problem);
      return;
    }
    const int64_t bs = header.blockSize;
    // Rounded up, so that a last block only partly written counts: 1100 bytes in blocks of 512 are
    // 3 started blocks.
    const int64_t started = (int64_t{size} + bs - 1) / bs;
    // For dBASE IV, nextFree is the head of the free chain instead and says nothing about where
    // the used blocks end.
    const bool hasNextFree = kind != MemoKind::kDbase4;
    if (hasNextFree && header.nextFree < header.firstBlock) {
      Find(0, "the memo file's next free block " + std::to_string(header.nextFree) +
                  " lies inside its header");
    }

    std::vector<MemoSpan> spans;
    const MemoReader reader = ReaderOf(memo.handle);
    for (const MemoRef& ref : memos_) {
      const int64_t b = ref.block;
      // Tested before FindMemo, as the bytes there belong to the header and could be mistaken for
      // a memo.
      if (b < header.firstBlock) {
        MemoFinding(ref, "block " + std::to_string(b) + " lies inside the memo file's header");
        continue;
      }
      MemoPlace place;
      if (int32_t code = FindMemo(reader, header, size, b, &place)) {
        result_.code = code;
        return;
      }
      using Status = MemoPlace::Status;
      if (place.status == Status::kPastEnd) {
        MemoFinding(ref, "block " + std::to_string(b) + " lies past the end of the memo file (" +
                             std::to_string(started) + " blocks)");
        continue;
      }
      if (place.status == Status::kNoHeader) {
        MemoFinding(ref, "block " + std::to_string(b) + " holds no memo (" +
                             (kind == MemoKind::kFox ? "memo type " + std::to_string(place.foxType)
                                                     : std::string("no block header")) +
                             ")");
        continue;
      }
      // The findings from here on do not skip the memo: it has a place in the file, so it still
      // counts in the checks for shared blocks and lost space.
      if (place.status == Status::kRunsPastEnd) {
        MemoFinding(ref, "the memo at block " + std::to_string(b) + " (" +
                             std::to_string(place.dataLength) +
                             " bytes) runs past the end of the memo file");
      } else if (place.status == Status::kNoEndMark) {
        MemoFinding(ref, "the memo at block " + std::to_string(b) +
                             " has no end mark (0x1A) before the end of the memo file");
      } else if (hasNextFree && header.nextFree >= header.firstBlock && b >= header.nextFree) {
        MemoFinding(ref, "the memo at block " + std::to_string(b) +
                             " lies past the memo file's next free block " +
                             std::to_string(header.nextFree) +
                             ": the next memo another program writes goes over it");
      }
      // Cut at the end of the file for a memo that runs past it. With blocks of 512, a memo from
      // byte 1536 that uses 700 bytes ends at 2236; rounded up that is block 5, so it uses blocks
      // 3 and 4. The blocks given may be more; they are cut at the last started block, but at
      // least the memo's own block remains.
      const int64_t end = std::min<int64_t>(place.start + place.usedBytes, size);
      spans.push_back({place.start, end, b, (end + bs - 1) / bs,
                       std::min(b + BlocksGiven(header, place), std::max(started, b + 1)),
                       ref.record, ref.field});
    }
    CheckShared(spans);
    std::vector<FreeRun> freeRuns;
    if (kind == MemoKind::kDbase4) {
      // Rounded down, unlike `started`: 1100 bytes in blocks of 512 have 2 whole blocks, so a
      // chain link to block 2 ends the chain although a partial block begins there.
      const int64_t whole = size / bs;
      if (!ReadFreeChain(memo, header, whole, started, &freeRuns)) return;
      CheckFreeRuns(spans, &freeRuns);
    }
    // Blocks from the next free one on are not lost but still to be used. If that number lies
    // inside the header, the range is empty and no lost space is reported.
    const int64_t end = hasNextFree ? std::min(header.nextFree, started) : started;
    CheckLostSpace(header, spans, freeRuns, end);
    // The checks above found these memo by memo, by position in the file and by free run. Sorting
    // puts them in record order, with the lost space note (record 0) first; a stable sort keeps
    // findings of one record in the order they were made.
    std::stable_sort(
        memoFindings_.begin(), memoFindings_.end(),
        [](const CheckFinding& a, const CheckFinding& b) { return a.record < b.record; });
    for (CheckFinding& f : memoFindings_) Find(f.record, std::move(f.text), f.note);
  }

  // The memo file of the table's kind; a Visual FoxPro database container
  // (.DBC) keeps its memos in a .DCT.
  std::string MemoFileName() const {
    std::string name = MemoFile::NameFor(table_.DiskName(), version_);
    const std::string& table = table_.DiskName();
    const size_t dot = table.rfind('.');
    // Only an extension wholly in capitals or wholly in small letters is matched. The letter after
    // the dot then picks the case of the memo file's extension; any other name keeps what NameFor
    // gave.
    if (version_ == kVersionVisualFoxPro && dot != std::string::npos &&
        (table.substr(dot) == ".DBC" || table.substr(dot) == ".dbc")) {
      name = table.substr(0, dot) + (table[dot + 1] == 'D' ? ".DCT" : ".dct");
    }
    return name;
  }

  // Holds the finding back instead of sending it, because memos are not examined in record order
  // throughout. CheckMemoFile sends the list at its end.
  void MemoFinding(const MemoRef& ref, const std::string& text) {
    const FieldDescriptor& f = fields_[static_cast<size_t>(ref.field)];
    memoFindings_.push_back(
        {ref.record, "field " + f.Name() + " (" + std::string(1, f.type) + "): " + text});
  }

  std::string Where(int32_t record, int32_t field) const {
    return "record " + std::to_string(record) + "'s " + fields_[static_cast<size_t>(field)].Name();
  }

  // Two memo fields at one block, or memos whose bytes overlap.
  void CheckShared(std::vector<MemoSpan>& spans) {
    // By position first, so one pass finds overlaps; record and field break ties, so of several
    // fields at one memo the earliest record is the one the others are said to share with.
    std::sort(spans.begin(), spans.end(), [](const MemoSpan& a, const MemoSpan& b) {
      return a.start != b.start ? a.start < b.start
                                : (a.record != b.record ? a.record < b.record : a.field < b.field);
    });
    // Comparing with the neighbour alone would miss overlaps: after [1536, 4000) and [2048, 2100),
    // a memo at 3000 is clear of the second but inside the first. The pointer stays good because
    // nothing is added to `spans` during the loop.
    const MemoSpan* reach = nullptr;  // the span that reaches furthest so far
    for (const MemoSpan& s : spans) {
      if (reach && s.start == reach->start) {
        MemoFinding({s.block, s.record, s.field}, "points at block " + std::to_string(s.block) +
                                                      ", as " + Where(reach->record, reach->field) +
                                                      " does: two memo fields share one memo");
      } else if (reach && s.start < reach->end) {
        MemoFinding({s.block, s.record, s.field},
                    "the memo at block " + std::to_string(s.block) + " overlaps " +
                        Where(reach->record, reach->field) + "'s memo at block " +
                        std::to_string(reach->block));
      }
      // Only a span that ends further on takes over, so an equal one at the same start leaves the
      // first as the one named.
      if (!reach || s.end > reach->end) reach = &s;
    }
  }

  // The dBASE IV free chain, walked as the engine walks it: a link at or
  // past the file's last whole block ends it.
  bool ReadFreeChain(DiskFile& memo, const MemoHeader& header, int64_t whole, int64_t started,
                     std::vector<FreeRun>* runs) {
    // Blocks already visited. A damaged chain such as 5, 7, 5 would otherwise be walked without
    // end.
    std::unordered_set<int64_t> seen;
    for (int64_t at = header.nextFree; at < whole;) {
      if (at < 1) {
        Find(0,
             "the memo file's free chain links into its header (block " + std::to_string(at) + ")");
        // True although the chain is damaged: the runs gathered so far are still used. False is
        // kept for a read that failed, which ends the memo stage.
        return true;
      }
      if (!seen.insert(at).second) {
        Find(0, "the memo file's free chain loops back to block " + std::to_string(at));
        return true;
      }
      uint8_t entry[8];
      if (!ReadAt(memo, at * header.blockSize, entry, sizeof entry)) {
        result_.code = memo.lastError;
        return false;
      }
      // Each free run begins with two 32-bit numbers, the next run's block and its own length.
      // Held in 64 bits, a link of 0xFFFFFFFF stays a large number, past the last block, and ends
      // the walk.
      const int64_t next = byte_order::GetLE32(entry);
      const int64_t run = byte_order::GetLE32(entry + 4);
      // Written as a subtraction from the block count: with 10 started blocks, a run at block 7
      // may have at most 3. The run is not added to the list, so it cannot hide lost space.
      if (run > started - at) {
        Find(0, "the free run at block " + std::to_string(at) + " (" + std::to_string(run) +
                    " blocks) reaches past the end of the memo file");
        return true;
      }
      runs->push_back({at, run});
      at = next;
    }
    return true;
  }

  void CheckFreeRuns(const std::vector<MemoSpan>& spans, std::vector<FreeRun>* runs) {
    std::sort(runs->begin(), runs->end(),
              [](const FreeRun& a, const FreeRun& b) { return a.block < b.block; });
    // Once sorted, neighbours are enough to show that something overlaps: if a run reaches into
    // any later one, it also reaches into the one right after it.
    for (size_t i = 1; i < runs->size(); ++i) {
      const FreeRun& a = (*runs)[i - 1];
      const FreeRun& b = (*runs)[i];
      if (b.block < a.block + a.run) {
        Find(0, "the free runs at blocks " + std::to_string(a.block) + " and " +
                    std::to_string(b.block) + " overlap");
      }
    }
    // A memo in use inside a free run: the next memo written may take its
    // blocks.
    for (const MemoSpan& s : spans) {
      // The first run that begins after the memo's block; the one before it, if any, begins at or
      // before that block. These two are the nearest on either side.
      const auto after =
          std::upper_bound(runs->begin(), runs->end(), s.block,
                           [](int64_t block, const FreeRun& r) { return block < r.block; });
      // The memo runs into a free run that begins behind its first block. With free runs of 3
      // blocks at 4 and 2 at 12, a memo in blocks 10 to 12 has tightEnd 13, and 12 is below it.
      bool inside = after != runs->end() && after->block < s.tightEnd;
      if (after != runs->begin()) {
        const FreeRun& before = *std::prev(after);
        // The run before still covers the memo's first block: the run at 4 ends before 7, so a
        // memo at block 6 is inside it and one at block 7 is not.
        inside |= before.block + before.run > s.block;
      }
      if (inside) {
        MemoFinding({s.block, s.record, s.field},
                    "the memo at block " + std::to_string(s.block) +
                        " lies in the free chain: the next memo written may go over it");
      }
    }
  }

  // Blocks in [firstBlock, end) that no memo was given and no free run
  // holds: space lost, not data.
  void CheckLostSpace(const MemoHeader& header, const std::vector<MemoSpan>& spans,
                      const std::vector<FreeRun>& runs, int64_t end) {
    std::vector<std::pair<int64_t, int64_t>> held;
    held.reserve(spans.size() + runs.size());
    // Counted up to givenEnd, so blocks that a memo was given but does not fill are not called
    // lost.
    for (const MemoSpan& s : spans) held.emplace_back(s.block, s.givenEnd);
    for (const FreeRun& r : runs) held.emplace_back(r.block, r.block + r.run);
    std::sort(held.begin(), held.end());
    // `at` is the first block not yet accounted for. With firstBlock 1, end 10 and held ranges [1,
    // 3), [3, 5) and [7, 9), the gaps are 5 to 6 and 9: 3 blocks in 2 runs, the first at block 5.
    int64_t at = header.firstBlock, lost = 0, pieces = 0, first = -1;
    const auto gap = [&](int64_t to) {
      if (to <= at) return;
      lost += to - at;
      ++pieces;
      if (first < 0) first = at;
    };
    for (const auto& [from, to] : held) {
      if (from >= end) break;
      gap(from);
      // The larger of the two, because ranges may overlap: a short one inside a longer one must
      // not move `at` back and count held blocks as a gap.
      at = std::max(at, to);
    }
    // The stretch after the last held range; nothing is added when that range already reaches
    // `end`.
    gap(end);
    if (lost == 0) return;
    // Filed under record 0 and as a note, so it does not add to the count of problems.
    memoFindings_.push_back(
        {0,
         std::to_string(lost) + (lost == 1 ? " block (" : " blocks (") +
             std::to_string(lost * header.blockSize) + " bytes) of the memo file in " +
             std::to_string(pieces) + (pieces == 1 ? " run" : " runs") + ", the first at block " +
             std::to_string(first) + ", hold no memo that a record points at" +
             (header.kind == MemoKind::kDbase4 ? " and are not in the free chain" : "") +
             ": space lost, not data (compacting the table gives it back)",
         true});
  }

  // ---------------------------------------------------------------- journals

  void CheckJournals(PackJournalState pack) {
    const std::string journal = table_.DiskName() + "-journal";
    platform::FileAttributes attributes;
    // A failed look at the attributes counts as no journal. The file is not opened, so its
    // presence alone makes the finding.
    if (platform::GetAttributes(journal, &attributes) == 0 && attributes.exists) {
      Find(0, journal + " lies beside the table: an import into it was cut off, or is still at " +
                  "work; the next open of the table for writing takes the import's records back");
    }
    // `pack` was read before the table was checked. kSwitching cannot arrive here, as Run stops on
    // it.
    if (pack == PackJournalState::kLeftOver) {
      Find(0, "a compacting of the table was cut off before its files were switched: the " +
                  std::string("table is as it was; the next compacting removes what it left"));
    }
  }

  // References to the caller's objects, which must outlive the Checker; CheckTable sees to that by
  // making it a temporary.
  const CheckSink& sink_;
  CheckResult& result_;
  DiskFile table_;
  int32_t size_ = 0;
  uint8_t header_[kDbfHeaderSize] = {};
  uint8_t version_ = 0;
  int32_t headerLength_ = 0;
  int32_t recordLength_ = 0;
  int32_t records_ = 0;
  // Stays empty for a table without fields; the records' deletion marks are then still checked.
  std::vector<FieldDescriptor> fields_;
  std::vector<MemoRef> memos_;
  std::string memoPath_;
  std::vector<CheckFinding> memoFindings_;
};

}  // namespace

// Damage does not show in `code`: a table with findings may still give 0 there, so a caller has to
// look at `problems` as well.
CheckResult CheckTable(const std::string& name, const CheckSink& sink) {
  CheckResult result;
  Checker(name, sink, &result).Run();
  return result;
}

}  // namespace vestrel
