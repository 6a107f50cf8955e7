// Editing against what the file holds: a deletion mark that cannot be written
// leaves the shown record as it was, an edit starts from what another process
// posted meanwhile, a delete writes the mark over the record as it is in the
// file, and posts and deletes reach the shown record wherever a move that
// raised has left the table.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "dataset/data_link.h"
#include "engine/access/vestrel_dataset.h"
#include "engine/access/vestrel_dataset_fixture_test.h"
#include "engine/services/lock_holder_test.h"
#include "engine/services/stepping_clock_test.h"
#include "platform/fault_injection.h"
#include "platform/file_io.h"
#include "platform/os_error.h"
#include "platform/temp_folder_test.h"

namespace vestrel {
namespace {

using dataset::TDataSetState;
using platform::testing::ReadWholeFile;
using platform::testing::TempFolder;
using testing::DataSetOn;
using testing::ErrorOf;
using testing::MakeNames;
using testing::MakeTable;
using testing::RecordLockOffset;

// Record n of the table file as stored (deletion mark first).
std::string StoredRecord(const std::string& path, const TVestrelDataSet& set, int32_t n) {
  const DatasetTable& t = *set.Table();
  return ReadWholeFile(path).substr(static_cast<size_t>(t.headerLength + (n - 1) * t.recordLength),
                                    static_cast<size_t>(t.recordLength));
}

// Another process posts `text` into the bytes of record n from `offset` on
// (from the deletion mark), under the record's lock as a dBASE program does.
// Answers the first failing platform code, or 0.
int32_t PostElsewhere(const std::string& path, uint32_t lockOffset, uint32_t recordOffset,
                      const std::string& text) {
  const pid_t child = fork();
  if (child == 0) {
    platform::Handle h = platform::kNoHandle;
    int32_t code = platform::OpenFile(path, testing::kShared, &h);
    if (code == 0) code = platform::LockRange(h, lockOffset, 1);
    uint32_t done = 0;
    if (code == 0)
      code = platform::WriteAt(h, recordOffset, text.data(), static_cast<uint32_t>(text.size()),
                               &done);
    if (code == 0) code = platform::UnlockRange(h, lockOffset, 1);
    if (h != platform::kNoHandle) platform::CloseFile(h);
    _exit(code == 0 ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ---- a mark that cannot be written ----

enum class Cause { kLockedElsewhere, kWriteFails };

struct MarkCase {
  const char* label;
  bool recall;         // Recall of a deleted record, else Delete of a live one
  bool inEdit;         // the mark is written while the record is being edited
  Cause cause;         // why the write of the mark fails
  bool eventClears;    // OnVestrelError sets the code to 0
  const char* raised;  // the start of the message raised
};

TEST(VestrelDataSetMark, AFailedMarkWriteLeavesTheShownRecordAndTheNextPostAsTheyWere) {
  const MarkCase cases[] = {
      {"delete, lock held elsewhere", false, false, Cause::kLockedElsewhere, false,
       "Vestrel Error 33, Subcode 1112  "},
      {"delete, lock held elsewhere, event clears", false, false, Cause::kLockedElsewhere, true,
       "Cannot delete the record"},
      {"recall, lock held elsewhere", true, false, Cause::kLockedElsewhere, false,
       "Vestrel Error 33, Subcode 1112  "},
      {"recall, lock held elsewhere, event clears", true, false, Cause::kLockedElsewhere, true,
       "Cannot recall the record"},
      {"delete during an edit, write fails", false, true, Cause::kWriteFails, false,
       "Vestrel Error 112, Subcode 1102  "},
      {"delete during an edit, write fails, event clears", false, true, Cause::kWriteFails, true,
       "Cannot delete the record"},
  };
  for (const MarkCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempFolder folder;
    const std::string path =
        MakeNames(folder, {"A", "B", "C"}, c.recall ? std::set<int32_t>{2} : std::set<int32_t>{});
    DataSetOn d(folder, "t.dbf");
    d.set.SetUseDeleted(c.recall);
    d.set.Open();
    d.set.Next();
    ASSERT_EQ(d.set.Fields()[0].AsString(), "B");
    const char mark = c.recall ? '*' : ' ';
    if (c.inEdit) d.set.Edit();
    const std::string before = ReadWholeFile(path);
    if (c.eventClears) d.set.OnVestrelError = [](int32_t& code, int32_t, const char*) { code = 0; };
    {
      testing::SteppingClock clock;
      std::unique_ptr<testing::LockHolder> holder;
      if (c.cause == Cause::kLockedElsewhere) {
        holder = std::make_unique<testing::LockHolder>(std::vector<std::string>{
            "hold-lock", path, std::to_string(RecordLockOffset(d.set, 2)), "1"});
        ASSERT_EQ(holder->answer(), "locked");
      } else {
        platform::InjectFault(platform::FaultOp::kWrite, 1, 112, -1);
      }
      const std::string raised = ErrorOf([&] {
        if (c.recall)
          d.set.Recall();
        else
          d.set.Delete();
      });
      platform::ClearFaults();
      EXPECT_EQ(raised.rfind(c.raised, 0), 0u) << raised;
    }
    d.set.OnVestrelError = nullptr;
    EXPECT_EQ(ReadWholeFile(path), before);
    EXPECT_EQ(static_cast<char>(d.set.GetActiveRecBuf()[0]), mark) << "the shown record's mark";

    // The next post writes the record with the mark it has in the file.
    d.set.Edit();
    d.set.Fields()[0].SetAsString("Typed");
    d.set.Post();
    const std::string stored = StoredRecord(path, d.set, 2);
    EXPECT_EQ(stored[0], mark);
    EXPECT_EQ(stored.substr(1, 5), "Typed");
  }
}

// ---- another process posted meanwhile ----

// A view that reads the price whenever it is told that the record changed.
class PriceView : public dataset::TDataLink {
 public:
  void RecordChanged(dataset::TField*) override {
    if (DataSet() && DataSet()->Active()) shown = DataSet()->FieldByName("PRICE").AsString();
  }
  std::string shown;
};

TEST(VestrelDataSetOtherProcess, AnEditStartsFromWhatWasPostedElsewhereAndADeleteKeepsIt) {
  TempFolder folder;
  const std::string path =
      MakeTable(folder, "p.dbf", {{"NAME", 'C', 8, 0}, {"SIZE", 'C', 4, 0}, {"PRICE", 'N', 8, 2}},
                {{"Chair", "S", "   24.00"}, {"Table", "M", "   24.00"}});
  DataSetOn d(folder, "p.dbf");
  dataset::TDataSource source;
  PriceView view;
  view.SetDataSource(&source);
  source.SetDataSet(&d.set);
  d.set.Open();
  ASSERT_EQ(d.set.FieldByName("PRICE").AsString(), "24");
  const DatasetTable& t = *d.set.Table();
  auto recordOffset = [&](int32_t n) {
    return static_cast<uint32_t>(t.headerLength + (n - 1) * t.recordLength);
  };
  const uint32_t priceAt = static_cast<uint32_t>(d.set.Table()->FieldOffset(3));

  // The other copy changes the price of record 1 while this one shows 24.
  ASSERT_EQ(PostElsewhere(path, RecordLockOffset(d.set, 1), recordOffset(1) + priceAt, "   25.00"),
            0);
  d.set.Edit();
  EXPECT_EQ(d.set.FieldByName("PRICE").AsString(), "25") << "the edit shows the file's record";
  EXPECT_EQ(view.shown, "25") << "and the view was told";
  EXPECT_EQ(dataset::VarToStr(d.set.FieldByName("PRICE").OldValue()), "25");
  d.set.FieldByName("SIZE").SetAsString("L");
  d.set.Post();
  EXPECT_EQ(StoredRecord(path, d.set, 1), " Chair   L      25.00");

  // Record 2 is changed elsewhere while shown; the delete marks what is there.
  d.set.Next();
  ASSERT_EQ(d.set.FieldByName("NAME").AsString(), "Table");
  ASSERT_EQ(PostElsewhere(path, RecordLockOffset(d.set, 2), recordOffset(2) + priceAt, "   26.00"),
            0);
  d.set.Delete();
  EXPECT_EQ(StoredRecord(path, d.set, 2), "*Table   M      26.00");
}

// The record cannot be read again once its lock is taken: the edit does not
// start and the lock goes.
TEST(VestrelDataSetOtherProcess, AnEditWhoseRecordCannotBeReadUnderTheLockLetsTheLockGo) {
  TempFolder folder;
  const std::string path = MakeNames(folder, {"A", "B"});
  DataSetOn d(folder, "t.dbf");
  d.set.Open();
  d.set.OnVestrelError = [](int32_t& code, int32_t, const char*) { code = 0; };
  platform::InjectFault(platform::FaultOp::kRead, 2, 30, -1);  // the read under the lock
  EXPECT_EQ(ErrorOf([&] { d.set.Edit(); }), "Record not found or changed by another user");
  platform::ClearFaults();
  EXPECT_EQ(d.set.State(), TDataSetState::dsBrowse);
  EXPECT_FALSE(d.set.RecordLocked());
  EXPECT_EQ(testing::TryLockElsewhere(path, RecordLockOffset(d.set, 1), 1), 0);
  EXPECT_EQ(d.set.Fields()[0].AsString(), "A");
}

// ---- the table left on another record ----

struct StrayCase {
  const char* label;
  bool locking;  // the file system locks
  bool post;     // an edit posted, else a delete
};

// A move that raised part-way can leave the table on another record than
// the one shown; here the table is sent to record 3 directly.
TEST(VestrelDataSetStray, PostAndDeleteWriteTheShownRecordWhereverTheTableWas) {
  const StrayCase cases[] = {
      {"post", true, true},
      {"delete", true, false},
      {"post, no locking", false, true},
      {"delete, no locking", false, false},
  };
  for (const StrayCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempFolder folder;
    const std::string path = MakeNames(folder, {"A", "B", "C"});
    DataSetOn d(folder, "t.dbf");
    // The lock probe at open finds a file system that cannot lock.
    if (!c.locking)
      platform::InjectFault(platform::FaultOp::kLock, 1, platform::kErrorNotSupported);
    d.set.Open();
    platform::ClearFaults();
    ASSERT_EQ(d.set.Table()->lockingEnabled, c.locking);
    ASSERT_EQ(d.set.Fields()[0].AsString(), "A");
    if (c.post) {
      d.set.Edit();
      d.set.Fields()[0].SetAsString("Z");
    }
    ASSERT_TRUE(d.set.Table()->GoToRecord(3));
    if (c.post)
      d.set.Post();
    else
      d.set.Delete();
    EXPECT_EQ(StoredRecord(path, d.set, 1), c.post ? " Z         " : "*A         ");
    EXPECT_EQ(StoredRecord(path, d.set, 3), " C         ");
    EXPECT_EQ(testing::TryLockElsewhere(path, RecordLockOffset(d.set, 1), 1), 0);
  }
}

}  // namespace
}  // namespace vestrel
