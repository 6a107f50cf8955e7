#include "engine/services/object_list.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

#include "engine/services/error_codes.h"
#include "engine/services/error_recorder_test.h"

namespace vestrel {
namespace {

// An entry that counts its disposals, so ownership mistakes show.
struct Tracked : EngineObject {
  explicit Tracked(int* disposed) : disposed(disposed) {}
  ~Tracked() override { ++*disposed; }
  int* disposed;
};

// A list that borrows its entries, as the open-file registry does.
struct BorrowingList : ObjectList {
  BorrowingList() : ObjectList(4, 4) {}
  ~BorrowingList() override { DeleteAll(); }
  void FreeItem(EngineObject*) override {}
};

std::vector<EngineObject*> Entries(const ObjectList& list) {
  std::vector<EngineObject*> out;
  for (int32_t i = 0; i < list.Count(); ++i) out.push_back(list.At(i));
  return out;
}

TEST(ObjectList, ConstructionSetsTagLimitAndDelta) {
  ObjectList list(32, 16);
  EXPECT_EQ(list.kindTag, kKindObjectList);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Limit(), 32);
  EXPECT_EQ(list.Delta(), 16);
  EXPECT_EQ(ObjectList(20000, 1).Limit(), kMaxListSize);
}

TEST(ObjectList, GrowsByDeltaWhenFull) {
  ObjectList list(32, 16);
  std::vector<EngineObject> objects(33);
  for (int i = 0; i < 32; ++i) list.Insert(&objects[i]);
  EXPECT_EQ(list.Limit(), 32);
  list.Insert(&objects[32]);
  EXPECT_EQ(list.Limit(), 48);
  ASSERT_EQ(list.Count(), 33);
  for (int i = 0; i < 33; ++i) EXPECT_EQ(list.At(i), &objects[i]);
  list.DeleteAll();
}

TEST(ObjectList, SetLimitKeepsRoomForEveryEntryAndStaysUnderTheCap) {
  ObjectList list(8, 4);
  std::vector<EngineObject> objects(5);
  for (EngineObject& o : objects) list.Insert(&o);
  list.SetLimit(2);
  EXPECT_EQ(list.Limit(), 5);
  list.SetLimit(0);
  EXPECT_EQ(list.Limit(), 5);
  list.SetLimit(kMaxListSize + 1);
  EXPECT_EQ(list.Limit(), kMaxListSize);
  list.SetLimit(6);
  EXPECT_EQ(list.Limit(), 6);
  EXPECT_EQ(Entries(list), (std::vector<EngineObject*>{&objects[0], &objects[1], &objects[2],
                                                       &objects[3], &objects[4]}));
  list.DeleteAll();
  list.SetLimit(0);
  EXPECT_EQ(list.Limit(), 0);
}

TEST(ObjectList, InsertDeleteAndIndexOfKeepOrder) {
  EngineObject a, b, c, d;
  ObjectList list(0, 2);  // starts without room
  list.Insert(&a);
  list.Insert(&c);
  list.AtInsert(1, &b);
  list.AtInsert(0, &d);
  EXPECT_EQ(Entries(list), (std::vector<EngineObject*>{&d, &a, &b, &c}));
  EXPECT_EQ(list.IndexOf(&b), 2);
  EXPECT_EQ(list.IndexOf(nullptr), -1);
  list.Delete(&d);
  list.AtDelete(1);
  EXPECT_EQ(Entries(list), (std::vector<EngineObject*>{&a, &c}));
  list.DeleteAll();
}

TEST(ObjectList, OwnsItsEntries) {
  int disposed = 0;
  {
    ObjectList list(2, 2);
    Tracked* first = new Tracked(&disposed);
    list.Insert(first);
    list.Insert(new Tracked(&disposed));
    list.Insert(new Tracked(&disposed));
    list.Free(first);
    EXPECT_EQ(disposed, 1);
    EXPECT_EQ(list.Count(), 2);
    list.FreeAll();
    EXPECT_EQ(disposed, 3);
    EXPECT_EQ(list.Count(), 0);
    list.Insert(new Tracked(&disposed));
  }
  EXPECT_EQ(disposed, 4);  // the destructor frees what is left
}

TEST(ObjectList, ABorrowingListNeverDisposes) {
  int disposed = 0;
  Tracked a(&disposed), b(&disposed);
  {
    BorrowingList list;
    list.Insert(&a);
    list.Insert(&b);
    list.Free(&a);
    list.FreeAll();
    list.Insert(&b);
  }
  EXPECT_EQ(disposed, 0);
}

// Under a handler that returns, a bad index is reported once and changes
// nothing: no entry moves, none is disposed of.
TEST(ObjectList, BadIndexIsReportedAndChangesNothing) {
  int disposed = 0;
  Tracked outside(&disposed);
  struct Case {
    const char* what;
    std::function<void(ObjectList&)> call;
  } cases[] = {
      {"At(-1)", [](ObjectList& l) { EXPECT_EQ(l.At(-1), nullptr); }},
      {"At(count)", [](ObjectList& l) { EXPECT_EQ(l.At(2), nullptr); }},
      {"AtDelete(-1)", [](ObjectList& l) { l.AtDelete(-1); }},
      {"AtDelete(count)", [](ObjectList& l) { l.AtDelete(2); }},
      {"AtInsert(-1)", [&](ObjectList& l) { l.AtInsert(-1, &outside); }},
      {"AtInsert(count+1)", [&](ObjectList& l) { l.AtInsert(3, &outside); }},
      {"Delete(absent)", [&](ObjectList& l) { l.Delete(&outside); }},
      {"Free(absent)", [&](ObjectList& l) { l.Free(&outside); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ErrorRecorder recorder;
    ObjectList list(2, 2);
    EngineObject a, b;
    list.Insert(&a);
    list.Insert(&b);
    c.call(list);
    EXPECT_EQ(ErrorRecorder::Reports(),
              (std::vector<RecordedError>{{kErrListIndex, kSubListIndex, false, ""}}));
    EXPECT_EQ(Entries(list), (std::vector<EngineObject*>{&a, &b}));
    EXPECT_EQ(disposed, 0);
    list.DeleteAll();
  }
}

TEST(ObjectList, InsertWithoutRoomIsRefused) {
  struct Case {
    const char* what;
    int32_t limit, delta, fill;
  } cases[] = {
      {"growth step 0", 1, 0, 1},
      {"negative growth step", 2, -4, 2},
      {"the cap", kMaxListSize, 16, kMaxListSize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ErrorRecorder recorder;
    ObjectList list(c.limit, c.delta);
    EngineObject entry, extra;
    for (int32_t i = 0; i < c.fill; ++i) list.Insert(&entry);
    ASSERT_TRUE(ErrorRecorder::Reports().empty());
    list.Insert(&extra);
    EXPECT_EQ(ErrorRecorder::Reports(),
              (std::vector<RecordedError>{{kErrListFull, kSubListFull, false, ""}}));
    EXPECT_EQ(list.Count(), c.fill);
    EXPECT_EQ(list.IndexOf(&extra), -1);
    list.DeleteAll();
  }
}

// A growth step so large that count + delta leaves 32 bits grows to the cap.
TEST(ObjectList, AHugeGrowthStepGrowsToTheCap) {
  ErrorRecorder recorder;
  ObjectList list(1, std::numeric_limits<int32_t>::max());
  EngineObject a, b;
  list.Insert(&a);
  list.Insert(&b);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Limit(), kMaxListSize);
  EXPECT_TRUE(ErrorRecorder::Reports().empty());
  list.DeleteAll();
}

TEST(ObjectListDeathTest, BadIndexIsFatalUnderTheDefaultHandler) {
  ObjectList list(1, 1);
  EXPECT_EXIT(list.At(0), testing::ExitedWithCode(213), "Runtime error 213");
}

}  // namespace
}  // namespace vestrel
