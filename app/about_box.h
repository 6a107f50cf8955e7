// The About box: the program's picture and name, and the machine's memory
// figures taken once, when the box is created at program start. A fixed-size
// dialog, shown non-modal; OK (Enter or Escape) closes it.
#pragma once

#include <QDialog>
#include <QLocale>
#include <QString>
#include <cstdint>

#include "app/memory_status.h"

class QLabel;
class QPushButton;

namespace wareloom {

// Total physical memory in kilobytes, grouped by threes with the locale's
// thousands separator: 65,536 KB for 64 MiB.
QString FormatPhysMem(uint64_t totalPhysicalBytes, const QLocale& locale = QLocale());
// The share in use: "37 %".
QString FormatFreeRes(int memoryLoad);

class TAboutBox : public QDialog {
  Q_OBJECT

 public:
  explicit TAboutBox(const MemoryStatusSource& memorySource = ReadMemoryStatus,
                     QWidget* parent = nullptr);

  QLabel* ProgramIcon;
  QLabel* ProductName;
  QLabel* PhysMem;
  QLabel* FreeRes;
  QPushButton* OKButton;

 private:
  // The creation handler: fills in the memory figures once.
  void FormCreate(const MemoryStatusSource& memorySource);
};

}  // namespace wareloom
