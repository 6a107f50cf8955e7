#include "app/about_box.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/memory_status.h"

namespace wareloom {
namespace {

TEST(AboutFigures, PhysicalMemoryIsKilobytesGroupedByThrees) {
  const QLocale us(QLocale::English, QLocale::UnitedStates);
  const QLocale german(QLocale::German, QLocale::Germany);
  struct Case {
    uint64_t bytes;
    QLocale locale;
    const char* text;
  } cases[] = {
      {64ull << 20, us, "65,536 KB"},
      {64ull << 20, german, "65.536 KB"},
      {64ull << 20, QLocale::c(), "65,536 KB"},  // grouped even where C would not
      {999 * 1024, us, "999 KB"},
      {1000 * 1024, us, "1,000 KB"},
      {16ull << 30, us, "16,777,216 KB"},
      {1535, us, "1 KB"},  // to the nearest kilobyte
      {1536, us, "2 KB"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatPhysMem(c.bytes, c.locale), QString::fromUtf8(c.text)) << c.bytes;
  }
  EXPECT_EQ(FormatFreeRes(37), "37 %");
  EXPECT_EQ(FormatFreeRes(100), "100 %");
}

TEST(AboutBox, ShowsTheFiguresTakenAtCreationEveryTimeItOpens) {
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  int reads = 0;
  MemoryStatus status{64ull << 20, 37};
  TAboutBox box([&] {
    ++reads;
    return status;
  });
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(box.objectName(), "AboutBox");
  EXPECT_EQ(box.size(), QSize(357, 243));
  EXPECT_EQ(box.minimumSize(), box.maximumSize()) << "fixed size";
  EXPECT_EQ(box.ProductName->text(), "Wareloom 1.1");
  EXPECT_EQ(box.ProductName->font().pixelSize(), 16);
  EXPECT_TRUE(box.ProductName->font().bold());
  EXPECT_FALSE(box.ProgramIcon->pixmap().isNull());

  status = {128ull << 20, 90};  // the machine changes; the box does not
  for (int opening = 0; opening < 2; ++opening) {
    box.show();
    EXPECT_EQ(box.PhysMem->text(), "65,536 KB");
    EXPECT_EQ(box.FreeRes->text(), "37 %");
    box.OKButton->click();
    EXPECT_FALSE(box.isVisible());
  }
  EXPECT_EQ(reads, 1);
  QLocale::setDefault(QLocale::system());
}

TEST(AboutBox, EnterAndEscapeBothClose) {
  TAboutBox box([] { return MemoryStatus{}; });
  EXPECT_TRUE(box.OKButton->isDefault());
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
    box.show();
    box.activateWindow();
    QTest::keyClick(&box, key);
    EXPECT_FALSE(box.isVisible()) << key;
  }
}

TEST(MemoryStatus, LoadIsTheShareInUseRoundedDown) {
  constexpr uint64_t kKiB = 1024;
  struct Case {
    uint64_t total, available;
    int load;
  } cases[] = {
      {8000000 * kKiB, 5040000 * kKiB, 37},  // 2,960,000 of 8,000,000 in use
      {1000 * kKiB, 250 * kKiB, 75},
      {1000, 0, 100},
      {1000, 1000, 0},
      {1000, 5000, 0},  // more available than there is
      {UINT64_MAX, 0, 100},
      {UINT64_MAX, UINT64_MAX / 2, 50},
  };
  for (const Case& c : cases) {
    MemoryStatus s = MemoryStatusOf({c.total, c.available});
    EXPECT_EQ(s.totalPhysicalBytes, c.total) << c.total << " " << c.available;
    EXPECT_EQ(s.memoryLoad, c.load) << c.total << " " << c.available;
  }
  MemoryStatus none = MemoryStatusOf({0, 5});
  EXPECT_EQ(none.totalPhysicalBytes, 0u);
  EXPECT_EQ(none.memoryLoad, 0);

  MemoryStatus s = ReadMemoryStatus();
  EXPECT_GT(s.totalPhysicalBytes, 0u) << "this machine's";
  EXPECT_GE(s.memoryLoad, 0);
  EXPECT_LE(s.memoryLoad, 100);
}

}  // namespace
}  // namespace wareloom
