/*
 * Builds the product window and ties one dataset to its controls. The dataset feeds a data source,
 * and the grid and the navigator both attach to that source, so they work on the same current
 * record. The buttons pass this dataset and the window's current prompts to the import, export and
 * compact commands. A show first settles the window's position and then opens the table if it is
 * closed; a failed open or post is caught here and goes to the error prompt.
 */
#include "products/catdat_form.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>

#include "dataset/data_link.h"
#include "engine/access/vestrel_dataset.h"
#include "products/compact_command.h"
#include "products/db_grid.h"
#include "products/db_navigator.h"
#include "products/field_text.h"
#include "products/product_table.h"
#include "products/window_place.h"

namespace wareloom {
namespace {

// Starting size. Of the 321 pixels, 241 go to the panel and 80 stay below it: 24 for two gaps and
// the bottom margin, at least 33 for the navigator row, and at most 23 for the row of command
// buttons.
constexpr int kWidth = 570;
constexpr int kHeight = 321;
constexpr int kPanelHeight = 241;
constexpr int kGap = 8;

ScreenRect ToScreenRect(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

}  // namespace

TcatdatForm::TcatdatForm(QWidget* parent)
    : QWidget(parent, Qt::Window),
      table1_(std::make_unique<vestrel::TVestrelDataSet>()),
      dataSource1_(std::make_unique<dataset::TDataSource>()) {
  Table1 = table1_.get();
  SetUpProductTable(*Table1);
  DataSource1 = dataSource1_.get();
  DataSource1->SetDataSet(Table1);
  setObjectName(QStringLiteral("catdatForm"));
  setWindowTitle(QStringLiteral("Product Database"));

  Panel1 = new QWidget(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setMinimumHeight(80);
  auto* panelLayout = new QVBoxLayout(Panel1);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  DBGrid1 = new TDBGrid(Panel1);
  DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
  QFont titleFont(QStringLiteral("MS Sans Serif"));
  titleFont.setPixelSize(11);
  DBGrid1->SetTitleFont(titleFont);
  // Asked at each call instead of once here: the table is still closed while the window is built,
  // and a later open may find a file in another code page.
  DBGrid1->StoredCodePage = [table = Table1] { return StoredTextPage(*table); };
  panelLayout->addWidget(DBGrid1);

  DBNavigator1 = new TDBNavigator(this);
  DBNavigator1->setObjectName(QStringLiteral("DBNavigator1"));
  DBNavigator1->setFixedSize(400, 33);

  BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton),
                            QStringLiteral("&Close"), this);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  BitBtn1->setMinimumHeight(33);
  connect(BitBtn1, &QPushButton::clicked, this, &QWidget::close);
  ImportButton = new QPushButton(QStringLiteral("&Import..."), this);
  ImportButton->setObjectName(QStringLiteral("ImportButton"));
  connect(ImportButton, &QPushButton::clicked, this, &TcatdatForm::ImportButtonClick);
  ExportButton = new QPushButton(QStringLiteral("&Export..."), this);
  ExportButton->setObjectName(QStringLiteral("ExportButton"));
  connect(ExportButton, &QPushButton::clicked, this, &TcatdatForm::ExportButtonClick);
  CompactButton = new QPushButton(QStringLiteral("Co&mpact..."), this);
  CompactButton->setObjectName(QStringLiteral("CompactButton"));
  connect(CompactButton, &QPushButton::clicked, this, &TcatdatForm::CompactButtonClick);

  auto* bottom = new QHBoxLayout;
  bottom->setContentsMargins(8, 0, 8, 0);
  bottom->addWidget(DBNavigator1);
  bottom->addStretch(1);
  bottom->addWidget(BitBtn1);
  // Right above Close: beside it there is no room in the window's 570
  // pixels next to the 400-pixel navigator.
  auto* csv = new QHBoxLayout;
  csv->setContentsMargins(8, 0, 8, 0);
  csv->addStretch(1);
  csv->addWidget(CompactButton);
  csv->addWidget(ImportButton);
  csv->addWidget(ExportButton);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 8);
  layout->setSpacing(8);
  layout->addWidget(Panel1, 1);
  layout->addLayout(csv);
  layout->addLayout(bottom);

  DBGrid1->SetDataSource(DataSource1);
  DBNavigator1->SetDataSource(DataSource1);
  // Gives the window, the grid and the navigator the same default prompts until a caller sets
  // others.
  SetPrompts(DataPrompts());

  resize(kWidth, kHeight);
  Panel1->resize(kWidth, kPanelHeight);
  // Centred on the screen until it is first shown (then perhaps moved
  // beside the main window); afterwards it stays where the user puts it.
  if (QScreen* s = QGuiApplication::primaryScreen()) {
    // Uses size(), so the resize above has to come first. On an available width of 1920 the left
    // edge becomes 960 - 285 = 675.
    move(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), s->availableGeometry())
             .topLeft());
  }
}

TcatdatForm::~TcatdatForm() {
  // The controls let go of the source before it and the dataset go.
  DBGrid1->SetDataSource(nullptr);
  DBNavigator1->SetDataSource(nullptr);
}

void TcatdatForm::SetPrompts(const DataPrompts& prompts) {
  prompts_ = prompts;
  DBGrid1->Prompts = prompts;
  DBNavigator1->Prompts = prompts;
}

void TcatdatForm::ImportButtonClick() { ImportCsvCommand(this, *Table1, prompts_, CsvHooks); }

void TcatdatForm::ExportButtonClick() { ExportCsvCommand(this, *Table1, prompts_, CsvHooks); }

void TcatdatForm::CompactButtonClick() {
  try {
    // The pending edit is written before the table is compacted. If that post fails, the command
    // stops here, and the edit is still there to correct.
    PostPendingEdit();
  } catch (const std::exception& error) {
    prompts_.ShowError(this, DataErrorText(error));
    return;
  }
  CompactHooks hooks;
  hooks.ask = [this](const std::string& q) {
    return prompts_.AskOkCancel(this, QString::fromStdString(q));
  };
  hooks.inform = [this](const std::string& text) {
    if (CompactInform) {
      CompactInform(this, QString::fromStdString(text));
    } else {
      QMessageBox::information(this, windowTitle(), QString::fromStdString(text));
    }
  };
  hooks.showError = [this](const std::string& text) {
    prompts_.ShowError(this, QString::fromStdString(text));
  };
  hooks.showException = [this](const std::exception& e) {
    prompts_.ShowError(this, DataErrorText(e));
  };
  CompactProductTable(*Table1, hooks);
}

void TcatdatForm::PostPendingEdit() {
  if (Table1->Active()) Table1->CheckBrowseMode();
}

void TcatdatForm::FormShow() {
  try {
    // A failed open leaves the dataset inactive, so the next show tries again.
    if (!Table1->Active()) Table1->Open();
  } catch (const std::exception& error) {
    prompts_.ShowError(this, DataErrorText(error));
  }
}

void TcatdatForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous show events come from the window system, for example when a minimised window is
  // restored; they neither place the window nor open the table.
  if (event->spontaneous()) return;
  if (!placed_) PlaceOnFirstShow();
  FormShow();
}

void TcatdatForm::PlaceOnFirstShow() {
  // Set before the early returns, so a first show without a visible owner also uses up the one
  // placement.
  placed_ = true;
  QWidget* owner = parentWidget();
  if (owner == nullptr || !owner->isVisible()) return;
  QScreen* screen = owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  // Before the first show only the client area can be placed; the frame this
  // window will get is taken to be the owner's.
  const QRect ownerFrame = owner->frameGeometry();
  const QRect ownerInside = owner->geometry();
  // QRect's right() and bottom() are one less than position plus size, but the difference of two
  // such edges is exact. A frame at x 100, 586 wide, around an inside at x 108, 570 wide, gives
  // 108 - 100 = 8 on the left and 685 - 677 = 8 on the right.
  const FrameMargins frame{
      ownerInside.left() - ownerFrame.left(), ownerInside.top() - ownerFrame.top(),
      ownerFrame.right() - ownerInside.right(), ownerFrame.bottom() - ownerInside.bottom()};
  const ScreenPoint at = PlaceClientArea(width(), height(), frame, ToScreenRect(ownerFrame),
                                         ToScreenRect(screen->availableGeometry()), kGap);
  // setGeometry places the client area, which is what was computed; move would place the frame.
  setGeometry(at.x, at.y, width(), height());
}

}  // namespace wareloom
