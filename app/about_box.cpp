#include "app/about_box.h"

#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/app_resources.h"
#include "settings/window_placement.h"

namespace wareloom {

QString FormatPhysMem(uint64_t totalPhysicalBytes, const QLocale& locale) {
  // Bytes to kilobytes, to the nearest whole number.
  uint64_t kilobytes = (totalPhysicalBytes + 512) / 1024;
  QString digits = QString::number(kilobytes);
  // Grouped by threes whatever the locale's own grouping rule, with its
  // separator (the C locale too, which would otherwise leave it out).
  QString grouped;
  const QString separator = locale.groupSeparator();
  for (qsizetype i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += separator;
    grouped += digits[i];
  }
  return grouped + QStringLiteral(" KB");
}

QString FormatFreeRes(int memoryLoad) { return QStringLiteral("%1 %").arg(memoryLoad); }

TAboutBox::TAboutBox(const MemoryStatusSource& memorySource, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("AboutBox"));
  setWindowTitle(QStringLiteral("About Wareloom"));
  setFixedSize(357, 243);

  ProgramIcon = new QLabel(this);
  ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
  ProgramIcon->setPixmap(ProgramPicture());
  ProgramIcon->setFixedSize(64, 64);

  ProductName = new QLabel(QStringLiteral("Wareloom 1.1"), this);
  ProductName->setObjectName(QStringLiteral("ProductName"));
  QFont nameFont = ProductName->font();
  nameFont.setPixelSize(16);
  nameFont.setBold(true);
  ProductName->setFont(nameFont);

  auto* rule = new QFrame(this);
  rule->setObjectName(QStringLiteral("Bevel1"));
  rule->setFrameShape(QFrame::HLine);
  rule->setFrameShadow(QFrame::Sunken);

  auto* physLabel = new QLabel(QStringLiteral("Physical Memory Available to Windows:"), this);
  auto* useLabel = new QLabel(QStringLiteral("Memory in Use:"), this);
  PhysMem = new QLabel(this);
  PhysMem->setObjectName(QStringLiteral("PhysMem"));
  FreeRes = new QLabel(this);
  FreeRes->setObjectName(QStringLiteral("FreeRes"));

  OKButton = new QPushButton(QStringLiteral("OK"), this);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  // Enter presses the default button; Escape rejects the dialog, which here
  // closes it just as OK does.
  OKButton->setDefault(true);
  OKButton->setAutoDefault(true);
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

  auto* head = new QHBoxLayout;
  head->addWidget(ProgramIcon);
  head->addSpacing(12);
  head->addWidget(ProductName, 1);

  // Each figure under its label: a long label beside a figure with eight or
  // more digits would not fit the box's width.
  auto* figures = new QGridLayout;
  figures->setVerticalSpacing(2);
  figures->setColumnMinimumWidth(0, 16);
  figures->addWidget(physLabel, 0, 0, 1, 2);
  figures->addWidget(PhysMem, 1, 1);
  figures->setRowMinimumHeight(2, 6);
  figures->addWidget(useLabel, 3, 0, 1, 2);
  figures->addWidget(FreeRes, 4, 1);
  figures->setColumnStretch(1, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(OKButton);
  buttons->addStretch(1);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 16, 20, 16);
  layout->addLayout(head);
  layout->addSpacing(8);
  layout->addWidget(rule);
  layout->addSpacing(8);
  layout->addLayout(figures);
  layout->addStretch(1);
  layout->addLayout(buttons);

  FormCreate(memorySource);
  CentreOnScreen(this);
}

void TAboutBox::FormCreate(const MemoryStatusSource& memorySource) {
  MemoryStatus status = memorySource ? memorySource() : MemoryStatus{};
  PhysMem->setText(FormatPhysMem(status.totalPhysicalBytes));
  FreeRes->setText(FormatFreeRes(status.memoryLoad));
}

}  // namespace wareloom
