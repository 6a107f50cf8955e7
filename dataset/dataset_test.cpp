#include "dataset/dataset.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dataset/data_link.h"
#include "dataset/memory_dataset_test.h"

namespace dataset {
namespace {

using testing::MemoryDataSet;
using testing::Row;

// Records what a view hears.
class RecordingLink : public TDataLink {
 public:
  std::vector<std::string> heard;
  // What the view stores when asked for what is typed.
  std::function<void()> typed;

 protected:
  void ActiveChanged() override { heard.push_back(Active() ? "active" : "inactive"); }
  void DataSetChanged() override { heard.push_back("changed"); }
  void DataSetScrolled(int32_t distance) override {
    heard.push_back("scrolled " + std::to_string(distance));
  }
  void EditingChanged() override { heard.push_back(Editing() ? "editing" : "not editing"); }
  void RecordChanged(TField* field) override {
    heard.push_back("record " + (field ? field->FieldName() : std::string("-")));
  }
  void UpdateData() override {
    if (typed) typed();
  }
};

template <typename Call>
std::string ErrorOf(Call&& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

std::vector<int32_t> Ids(MemoryDataSet& set) {
  std::vector<int32_t> ids;
  for (set.First(); !set.Eof(); set.Next()) ids.push_back(set.FieldByName("ID").AsInteger());
  return ids;
}

TEST(DataSet, ClosedDatasetRefusesMovesAndFieldsCountOnlyWhileOpen) {
  MemoryDataSet set;
  set.Generate(3);
  EXPECT_EQ(ErrorOf([&] { set.First(); }), "Cannot perform this operation on a closed dataset");
  EXPECT_EQ(ErrorOf([&] { set.RecordCount(); }),
            "Cannot perform this operation on a closed dataset");
  EXPECT_TRUE(set.IsEmpty());
  set.Open();
  EXPECT_TRUE(set.Active());
  EXPECT_EQ(set.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(set.FieldCount(), 5);
  EXPECT_TRUE(set.Bof());
  EXPECT_FALSE(set.Eof());
  set.Close();
  EXPECT_EQ(set.State(), TDataSetState::dsInactive);
  EXPECT_EQ(set.FieldCount(), 0);  // default fields go with the cursor
}

TEST(DataSet, FailedOpenLeavesTheDatasetClosed) {
  MemoryDataSet set;
  set.failOpen = true;
  EXPECT_EQ(ErrorOf([&] { set.Open(); }), "Cannot open");
  EXPECT_FALSE(set.Active());
  set.failOpen = false;
  set.Open();
  EXPECT_TRUE(set.Active());
}

TEST(DataSet, WalksForwardAndBackwardWithEofAndBof) {
  MemoryDataSet set;
  set.Generate(5);
  set.Open();
  EXPECT_EQ(Ids(set), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  EXPECT_TRUE(set.Eof());
  EXPECT_EQ(set.FieldByName("ID").AsInteger(), 5);  // Eof stays on the last record
  std::vector<int32_t> back;
  for (set.Last(); !set.Bof(); set.Prior()) back.push_back(set.Fields()[0].AsInteger());
  EXPECT_EQ(back, (std::vector<int32_t>{5, 4, 3, 2, 1}));
  set.First();
  EXPECT_EQ(set.MoveBy(3), 3);
  EXPECT_EQ(set.RecNo(), 4);
  EXPECT_EQ(set.MoveBy(10), 1);
  EXPECT_TRUE(set.Eof());
  EXPECT_EQ(set.MoveBy(-10), -4);
  EXPECT_TRUE(set.Bof());
}

TEST(DataSet, EmptyDatasetIsEmptyAtBothEnds) {
  MemoryDataSet set;
  set.Open();
  EXPECT_TRUE(set.IsEmpty());
  EXPECT_TRUE(set.Eof());
  EXPECT_TRUE(set.Bof());
  set.First();
  set.Next();
  EXPECT_TRUE(set.Eof());
  EXPECT_TRUE(set.Fields()[1].IsNull());
  EXPECT_EQ(set.Fields()[1].AsString(), "");
  EXPECT_EQ(ErrorOf([&] { set.Delete(); }), "Cannot perform this operation on an empty dataset");
}

TEST(DataSet, FieldsByPositionAndName) {
  MemoryDataSet set;
  set.Generate(1);
  set.Open();
  EXPECT_EQ(set.Fields()[1].FieldName(), "NAME");
  EXPECT_EQ(set.Fields()[1].Index(), 1);
  EXPECT_EQ(&set.FieldByName("name"), &set.Fields()[1]);
  EXPECT_EQ(ErrorOf([&] { set.Fields()[5]; }), "List index out of bounds (5)");
  EXPECT_EQ(ErrorOf([&] { set.Fields()[-1]; }), "List index out of bounds (-1)");
  EXPECT_EQ(ErrorOf([&] { set.FieldByName("NOPE"); }), "Field 'NOPE' not found");
  EXPECT_EQ(set.FindField("NOPE"), nullptr);
  EXPECT_EQ(set.Fields()[1].DisplayWidth(), 10);
  EXPECT_EQ(set.Fields()[1].DataSize(), 11);
}

// Values of each kind read and stored as text and as values.
TEST(DataSet, FieldValuesAsTextAndValues) {
  MemoryDataSet set;
  set.rows.push_back(Row{0, 7, "Widget", 2.5, EncodeDateNumber(1998, 4, 6), true});
  set.Open();
  EXPECT_EQ(set.FieldByName("ID").AsString(), "7");
  EXPECT_EQ(set.FieldByName("NAME").AsString(), "Widget");
  EXPECT_EQ(set.FieldByName("PRICE").AsString(), "2.5");
  EXPECT_EQ(set.FieldByName("WHEN").AsString(), "4/6/98");
  EXPECT_EQ(set.FieldByName("OK").AsString(), "True");
  EXPECT_DOUBLE_EQ(set.FieldByName("WHEN").AsDateTime(), 35891.0);  // 6 April 1998
  EXPECT_EQ(std::get<int64_t>(set.FieldByName("ID").Value()), 7);

  set.Edit();
  struct Case {
    const char* field;
    const char* text;
    const char* reads;  // or the error
  };
  const Case cases[] = {
      {"ID", "42", "42"},
      {"ID", " -3 ", "-3"},
      {"ID", "", ""},
      {"ID", "4x", "'4x' is not a valid integer value"},
      {"PRICE", "1.25", "1.25"},
      {"PRICE", "1e20", "1E20"},
      {"PRICE", "abc", "'abc' is not a valid floating point value"},
      {"OK", "f", "False"},
      {"OK", "TRUE", "True"},
      {"OK", "yes", "'yes' is not a valid boolean value"},
      {"WHEN", "12/31/1999", "12/31/99"},
      {"WHEN", "2/30/99", "'2/30/99' is not a valid date"},
      {"WHEN", "", ""},
      {"NAME", "A much longer text", "A much lon"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " <- " + c.text);
    TField& field = set.FieldByName(c.field);
    const std::string error = ErrorOf([&] { field.SetAsString(c.text); });
    if (error != "no error") {
      EXPECT_EQ(error, c.reads);
    } else {
      EXPECT_EQ(field.AsString(), c.reads);
      EXPECT_EQ(field.IsNull(), std::string(c.reads).empty());
    }
  }
  set.Cancel();
  EXPECT_EQ(set.FieldByName("ID").AsString(), "7");
}

TEST(DataSet, StoringOutsideEditAndReadOnlyFieldsAreRefused) {
  MemoryDataSet set;
  set.Generate(2);
  set.Open();
  EXPECT_EQ(ErrorOf([&] { set.FieldByName("NAME").SetAsString("x"); }),
            "Dataset not in edit or insert mode");
  EXPECT_EQ(ErrorOf([&] { set.Post(); }), "Dataset not in edit or insert mode");
  set.FieldByName("NAME").SetReadOnly(true);
  set.Edit();
  EXPECT_EQ(ErrorOf([&] { set.FieldByName("NAME").SetAsString("x"); }),
            "Field 'NAME' cannot be modified");
  set.Cancel();
  set.readOnly = true;
  EXPECT_EQ(ErrorOf([&] { set.Edit(); }), "Cannot modify a read-only dataset");
  EXPECT_EQ(ErrorOf([&] { set.Insert(); }), "Cannot modify a read-only dataset");
  EXPECT_EQ(set.State(), TDataSetState::dsBrowse);
}

TEST(DataSet, EditPostCancelInsertAppendDelete) {
  MemoryDataSet set;
  set.Generate(3);
  set.Open();
  set.Next();
  set.Edit();
  set.FieldByName("NAME").SetAsString("Changed");
  EXPECT_TRUE(set.Modified());
  set.Post();
  EXPECT_EQ(set.rows[1].name, "Changed");
  EXPECT_EQ(set.FieldByName("NAME").AsString(), "Changed");

  set.Edit();
  set.FieldByName("NAME").SetAsString("Dropped");
  set.Cancel();
  EXPECT_EQ(set.rows[1].name, "Changed");
  EXPECT_EQ(set.FieldByName("NAME").AsString(), "Changed");

  set.Insert();  // at the second row; this dataset posts at the end
  EXPECT_EQ(set.State(), TDataSetState::dsInsert);
  EXPECT_TRUE(set.FieldByName("NAME").IsNull());
  set.FieldByName("ID").SetAsInteger(99);
  set.Post();
  EXPECT_EQ(set.rows.size(), 4u);
  EXPECT_EQ(set.FieldByName("ID").AsInteger(), 99);

  set.Insert();
  set.Cancel();  // nothing written
  EXPECT_EQ(set.rows.size(), 4u);

  set.Append();
  set.FieldByName("ID").SetAsInteger(100);
  set.Post();
  EXPECT_EQ(Ids(set), (std::vector<int32_t>{1, 2, 3, 99, 100}));

  set.First();
  set.Delete();
  EXPECT_EQ(set.FieldByName("ID").AsInteger(), 2);
  EXPECT_EQ(Ids(set), (std::vector<int32_t>{2, 3, 99, 100}));
}

TEST(DataSet, MovingPostsAModifiedEditAndCancelsAnUnmodifiedOne) {
  MemoryDataSet set;
  set.Generate(3);
  std::vector<std::string> events;
  set.BeforePost = [&](TDataSet&) { events.push_back("post"); };
  set.BeforeCancel = [&](TDataSet&) { events.push_back("cancel"); };
  set.Open();
  set.Edit();
  set.FieldByName("NAME").SetAsString("Moved");
  set.Next();  // implicit post
  EXPECT_EQ(set.rows[0].name, "Moved");
  EXPECT_EQ(set.FieldByName("ID").AsInteger(), 2);
  set.Edit();
  set.First();  // nothing changed: cancelled
  EXPECT_EQ(events, (std::vector<std::string>{"post", "cancel"}));
  EXPECT_EQ(set.State(), TDataSetState::dsBrowse);
}

TEST(DataSet, EventsRunInOrder) {
  MemoryDataSet set;
  set.Generate(2);
  std::vector<std::string> log;
  auto note = [&](const char* what) { return [&log, what](TDataSet&) { log.push_back(what); }; };
  set.BeforeOpen = note("BeforeOpen");
  set.AfterOpen = note("AfterOpen");
  set.BeforeScroll = note("BeforeScroll");
  set.AfterScroll = note("AfterScroll");
  set.BeforeEdit = note("BeforeEdit");
  set.AfterEdit = note("AfterEdit");
  set.BeforePost = note("BeforePost");
  set.AfterPost = note("AfterPost");
  set.BeforeInsert = note("BeforeInsert");
  set.AfterInsert = note("AfterInsert");
  set.BeforeDelete = note("BeforeDelete");
  set.AfterDelete = note("AfterDelete");
  set.BeforeClose = note("BeforeClose");
  set.AfterClose = note("AfterClose");
  set.OnNewRecord = [&](TDataSet& d) {
    log.push_back("OnNewRecord");
    d.FieldByName("ID").SetAsInteger(-1);
  };
  set.Open();
  set.Next();
  set.Edit();
  set.FieldByName("ID").SetAsInteger(5);
  set.Post();
  set.Insert();
  EXPECT_EQ(set.FieldByName("ID").AsInteger(), -1);
  EXPECT_FALSE(set.Modified());  // the new record's defaults are no change
  set.Cancel();
  set.Delete();
  set.Close();
  EXPECT_EQ(log, (std::vector<std::string>{
                     "BeforeOpen",   "AfterOpen",    "AfterScroll",  "BeforeScroll", "AfterScroll",
                     "BeforeEdit",   "AfterEdit",    "BeforePost",   "AfterPost",    "BeforeInsert",
                     "BeforeScroll", "OnNewRecord",  "AfterInsert",  "AfterScroll",  "BeforeScroll",
                     "AfterScroll",  "BeforeDelete", "BeforeScroll", "AfterDelete",  "AfterScroll",
                     "BeforeClose",  "AfterClose"}));
}

TEST(DataSet, PostErrorEventCanRetryOrLetTheErrorThrough) {
  MemoryDataSet set;
  set.Generate(1);
  set.Open();
  set.Edit();
  set.FieldByName("ID").SetAsInteger(8);
  set.failPost = true;
  int calls = 0;
  set.OnPostError = [&](TDataSet& d, const EDatabaseError& e, TDataAction& action) {
    EXPECT_STREQ(e.what(), "Post failed");
    ++calls;
    static_cast<MemoryDataSet&>(d).failPost = false;
    action = TDataAction::daRetry;
  };
  set.Post();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(set.rows[0].id, 8);
  set.OnPostError = nullptr;
  set.Edit();
  set.FieldByName("ID").SetAsInteger(9);
  set.failPost = true;
  EXPECT_EQ(ErrorOf([&] { set.Post(); }), "Post failed");
  EXPECT_EQ(set.State(), TDataSetState::dsEdit);  // the edit stays for another try
}

TEST(DataSet, BookmarksReturnToTheirRecord) {
  MemoryDataSet set;
  set.Generate(20);
  set.Open();
  set.MoveBy(12);
  const TBookmark mark = set.GetBookmark();
  ASSERT_EQ(mark.size(), 4u);
  set.First();
  set.GotoBookmark(mark);
  EXPECT_EQ(set.FieldByName("ID").AsInteger(), 13);
  set.First();
  EXPECT_EQ(set.CompareBookmarks(set.GetBookmark(), mark), -1);
  set.Insert();
  EXPECT_TRUE(set.GetBookmark().empty());  // an inserted record has none
  set.Cancel();
}

TEST(DataSet, FilterRecordPassesOverRejectedRecords) {
  MemoryDataSet set;
  set.Generate(6);
  set.OnFilterRecord = [](TDataSet& d, bool& accept) {
    accept = d.FieldByName("ID").AsInteger() % 2 == 0;
  };
  set.Open();
  EXPECT_EQ(Ids(set), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));  // not yet filtered
  set.SetFiltered(true);
  EXPECT_EQ(Ids(set), (std::vector<int32_t>{2, 4, 6}));
}

TEST(DataSet, CalculatedFieldsAreComputedForEachRecord) {
  MemoryDataSet set;
  set.Generate(3);
  set.AddField("ID", TFieldType::ftInteger, 0);
  set.AddField("PRICE", TFieldType::ftFloat, 0);
  TField* twice = set.AddField("TWICE", TFieldType::ftFloat, 0, TFieldKind::fkCalculated);
  set.OnCalcFields = [](TDataSet& d) {
    d.FieldByName("TWICE").SetAsFloat(d.FieldByName("PRICE").AsFloat() * 2);
  };
  set.Open();
  EXPECT_EQ(set.FieldCount(), 3);  // persistent fields only
  EXPECT_EQ(twice->AsString(), "1");
  set.Last();
  EXPECT_EQ(twice->AsString(), "3");
  set.Close();
  EXPECT_EQ(set.FieldCount(), 3);  // persistent fields stay
}

// A view of ten rows over 100,000 records: the ring holds eleven buffers
// and moving reads only the rows that come into view.
TEST(DataSet, RingIsSizedByTheViewsAndNeverReadsTheWholeTable) {
  MemoryDataSet set;
  set.Generate(100000);
  TDataSource source;
  RecordingLink grid;
  grid.SetBufferCount(10);
  grid.SetDataSource(&source);
  source.SetDataSet(&set);
  set.Open();
  EXPECT_EQ(set.BufferCount(), 10);
  EXPECT_EQ(set.fetches, 10);
  EXPECT_EQ(grid.RecordCount(), 10);
  EXPECT_EQ(grid.ActiveRecord(), 0);

  set.fetches = 0;
  grid.heard.clear();
  for (int i = 0; i < 9; ++i) set.Next();
  EXPECT_EQ(set.fetches, 0);  // inside the window: no read
  EXPECT_EQ(grid.ActiveRecord(), 9);
  set.Next();
  EXPECT_EQ(set.fetches, 1);  // one new row at the bottom
  EXPECT_EQ(grid.ActiveRecord(), 9);
  EXPECT_EQ(grid.heard.back(), "scrolled 1");

  // The view reads the fields of any row it shows without moving.
  const int32_t saved = grid.ActiveRecord();
  grid.SetActiveRecord(0);
  EXPECT_EQ(set.FieldByName("ID").AsInteger(), 2);
  grid.SetActiveRecord(saved);
  EXPECT_EQ(set.FieldByName("ID").AsInteger(), 11);

  set.fetches = 0;
  set.Last();
  EXPECT_EQ(set.fetches, 10);
  EXPECT_EQ(set.FieldByName("ID").AsInteger(), 100000);
  EXPECT_EQ(grid.ActiveRecord(), 9);
  for (int i = 0; i < 9; ++i) set.Prior();
  EXPECT_EQ(grid.ActiveRecord(), 0);
  EXPECT_EQ(set.fetches, 10);
  set.Prior();  // one new row at the top: the view moves up by one
  EXPECT_EQ(set.fetches, 11);
  EXPECT_EQ(grid.heard.back(), "scrolled -1");
  EXPECT_EQ(set.FieldByName("ID").AsInteger(), 99990);
  EXPECT_EQ(set.MoveBy(10), 10);
  EXPECT_EQ(grid.ActiveRecord(), 9);
  EXPECT_TRUE(set.MoveBy(1) == 0 && set.Eof());

  // A second, smaller view shares the ring.
  RecordingLink navigator;
  navigator.SetDataSource(&source);
  EXPECT_EQ(set.BufferCount(), 10);
  EXPECT_EQ(navigator.ActiveRecord(), 0);
  EXPECT_EQ(navigator.RecordCount(), 1);
  grid.SetBufferCount(3);
  EXPECT_EQ(set.BufferCount(), 3);
  EXPECT_EQ(set.FieldByName("ID").AsInteger(), 100000);
  EXPECT_EQ(grid.ActiveRecord(), 2);
}

TEST(DataSet, LinksHearStateRecordAndFieldChanges) {
  MemoryDataSet set;
  set.Generate(3);
  TDataSource source;
  RecordingLink link;
  std::vector<std::string> sourceHeard;
  source.OnStateChange = [&](TDataSource& s) {
    sourceHeard.push_back("state " + std::to_string(static_cast<int>(s.State())));
  };
  link.SetDataSource(&source);
  source.SetDataSet(&set);
  set.Open();
  set.Edit();
  set.FieldByName("NAME").SetAsString("x");
  set.Post();
  set.DisableControls();
  set.Next();
  set.Next();
  set.EnableControls();
  set.Close();
  EXPECT_EQ(link.heard,
            (std::vector<std::string>{"active", "editing", "record -", "record NAME", "not editing",
                                      "changed", "changed", "inactive"}));
  EXPECT_EQ(sourceHeard, (std::vector<std::string>{"state 1", "state 2", "state 1", "state 0"}));
}

TEST(DataSet, ASnapshotWalkTellsTheViewsOnceAtItsEndOnTheRecordItEndedOn) {
  MemoryDataSet set;
  set.Generate(10);
  TDataSource source;
  RecordingLink link;
  link.SetBufferCount(3);
  link.SetDataSource(&source);
  source.SetDataSet(&set);
  set.Open();
  // An edit with text still in the view: the walk's start stores and posts
  // it while the view can still be asked for it.
  set.Edit();
  link.typed = [&] { set.FieldByName("NAME").SetAsString("typed"); };
  {
    TSnapshotWalk walk(set);
    EXPECT_EQ(set.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(set.rows[0].name, "typed");
    link.heard.clear();
    {
      TSnapshotWalk inner(set);  // nested: one reading switch for both
      for (set.First(); !set.Eof(); set.Next()) {
      }
    }
    EXPECT_EQ(set.snapshotReading, std::vector<bool>{true});
    EXPECT_TRUE(link.heard.empty()) << link.heard.front();
  }
  EXPECT_EQ(set.snapshotReading, (std::vector<bool>{true, false}));
  EXPECT_EQ(link.heard, std::vector<std::string>{"changed"});
  EXPECT_EQ(set.FieldByName("ID").AsInteger(), 10);
  EXPECT_EQ(link.ActiveRecord(), 2) << "the last record in the view's last row";
  EXPECT_EQ(link.RecordCount(), 3);
  EXPECT_FALSE(set.ControlsDisabled());
}

TEST(DataSet, DataSourceEditFollowsAutoEdit) {
  MemoryDataSet set;
  set.Generate(1);
  TDataSource source;
  RecordingLink link;
  link.SetDataSource(&source);
  source.SetDataSet(&set);
  set.Open();
  source.AutoEdit = false;
  EXPECT_FALSE(link.Edit());
  source.AutoEdit = true;
  EXPECT_TRUE(link.Edit());
  EXPECT_EQ(set.State(), TDataSetState::dsEdit);
}

}  // namespace
}  // namespace dataset
