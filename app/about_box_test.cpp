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

TEST(MemoryStatus, ReadsTotalAndLoadFromMeminfo) {
  const char* withAvailable =
      "MemTotal:        8000000 kB\n"
      "MemFree:          500000 kB\n"
      "MemAvailable:    5040000 kB\n"
      "Buffers:          100000 kB\n";
  MemoryStatus s = ParseMemInfo(QString::fromLatin1(withAvailable));
  EXPECT_EQ(s.totalPhysicalBytes, 8000000ull * 1024);
  EXPECT_EQ(s.memoryLoad, 37);  // 2,960,000 of 8,000,000 in use

  // An older kernel without MemAvailable: free memory stands in.
  s = ParseMemInfo(QStringLiteral("MemTotal: 1000 kB\nMemFree: 250 kB\n"));
  EXPECT_EQ(s.totalPhysicalBytes, 1000ull * 1024);
  EXPECT_EQ(s.memoryLoad, 75);

  for (const char* bad : {"", "MemTotal: 0 kB\n", "Nothing: 12 kB\n", "MemTotal: lots kB\n"}) {
    s = ParseMemInfo(QString::fromLatin1(bad));
    EXPECT_EQ(s.totalPhysicalBytes, 0u) << bad;
    EXPECT_EQ(s.memoryLoad, 0) << bad;
  }

  s = ReadMemoryStatus();
  EXPECT_GT(s.totalPhysicalBytes, 0u) << "this machine's /proc/meminfo";
  EXPECT_GE(s.memoryLoad, 0);
  EXPECT_LE(s.memoryLoad, 100);
}

}  // namespace
}  // namespace wareloom
