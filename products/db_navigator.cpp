#include "products/db_navigator.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include "dataset/data_link.h"
#include "dataset/dataset.h"

namespace wareloom {

// ---- NavigatorLink ----

class NavigatorLink : public dataset::TDataLink {
 public:
  explicit NavigatorLink(TDBNavigator* navigator) : navigator_(navigator) {}

 protected:
  void ActiveChanged() override { navigator_->UpdateButtons(); }
  void DataSetChanged() override { navigator_->UpdateButtons(); }
  void DataSetScrolled(int32_t) override { navigator_->UpdateButtons(); }
  void RecordChanged(dataset::TField*) override { navigator_->UpdateButtons(); }
  void EditingChanged() override { navigator_->UpdateButtons(); }

 private:
  TDBNavigator* navigator_;
};

namespace {

// The button pictures, drawn: arrows to the ends and one record, plus and
// minus, a triangle up for edit, a tick, a cross and a turning arrow.
QIcon ButtonIcon(TNavigateBtn button) {
  constexpr int kSize = 16;
  QPixmap pixmap(kSize, kSize);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor ink(0x20, 0x20, 0x20);
  p.setPen(Qt::NoPen);
  p.setBrush(ink);
  auto triangle = [&](QPointF a, QPointF b, QPointF c) { p.drawPolygon(QPolygonF({a, b, c})); };
  switch (button) {
    case TNavigateBtn::nbFirst:
      p.drawRect(QRectF(3, 3, 2, 10));
      triangle({12, 3}, {12, 13}, {6, 8});
      break;
    case TNavigateBtn::nbPrior:
      triangle({11, 3}, {11, 13}, {5, 8});
      break;
    case TNavigateBtn::nbNext:
      triangle({5, 3}, {5, 13}, {11, 8});
      break;
    case TNavigateBtn::nbLast:
      triangle({4, 3}, {4, 13}, {10, 8});
      p.drawRect(QRectF(11, 3, 2, 10));
      break;
    case TNavigateBtn::nbInsert:
      p.drawRect(QRectF(3, 7, 10, 2));
      p.drawRect(QRectF(7, 3, 2, 10));
      break;
    case TNavigateBtn::nbDelete:
      p.drawRect(QRectF(3, 7, 10, 2));
      break;
    case TNavigateBtn::nbEdit:
      triangle({3, 11}, {13, 11}, {8, 4});
      break;
    case TNavigateBtn::nbPost:
      p.setPen(QPen(ink, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.setBrush(Qt::NoBrush);
      p.drawPolyline(QPolygonF({QPointF(3, 8.5), QPointF(6.5, 12), QPointF(13, 4)}));
      break;
    case TNavigateBtn::nbCancel:
      p.setPen(QPen(ink, 2.2, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(4, 4), QPointF(12, 12));
      p.drawLine(QPointF(12, 4), QPointF(4, 12));
      break;
    case TNavigateBtn::nbRefresh: {
      p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::FlatCap));
      p.setBrush(Qt::NoBrush);
      p.drawArc(QRectF(3, 3, 10, 10), 60 * 16, 270 * 16);
      p.setPen(Qt::NoPen);
      p.setBrush(ink);
      triangle({9, 1}, {14, 4}, {9, 7});
      break;
    }
  }
  return QIcon(pixmap);
}

}  // namespace

TDBNavigator::TDBNavigator(QWidget* parent)
    : QWidget(parent), link_(std::make_unique<NavigatorLink>(this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (size_t i = 0; i < kNavigateButtonCount; ++i) {
    const auto which = static_cast<TNavigateBtn>(i);
    auto* button = new QToolButton(this);
    button->setObjectName(QString::fromLatin1(NavigateButtonName(which)));
    button->setToolTip(QString::fromLatin1(NavigateButtonHint(which)));
    button->setIcon(ButtonIcon(which));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    button->setFocusPolicy(Qt::NoFocus);
    connect(button, &QToolButton::clicked, this, [this, which] { BtnClick(which); });
    layout->addWidget(button);
    buttons_[i] = button;
  }
  UpdateButtons();
}

TDBNavigator::~TDBNavigator() { link_->SetDataSource(nullptr); }

dataset::TDataSource* TDBNavigator::DataSource() const { return link_->DataSource(); }

void TDBNavigator::SetDataSource(dataset::TDataSource* source) {
  link_->SetDataSource(source);
  UpdateButtons();
}

QToolButton* TDBNavigator::Button(TNavigateBtn button) const {
  return buttons_[static_cast<size_t>(button)];
}

void TDBNavigator::UpdateButtons() {
  NavigatorView view;
  dataset::TDataSet* set = link_->Active() ? link_->DataSet() : nullptr;
  if (set != nullptr) {
    view.active = true;
    view.bof = set->Bof();
    view.eof = set->Eof();
    view.empty = set->IsEmpty();
    view.canModify = set->CanModify() && !link_->ReadOnly;
    view.editing = link_->Editing();
  }
  const auto enabled = NavigatorButtonsEnabled(view);
  for (size_t i = 0; i < kNavigateButtonCount; ++i) {
    if (buttons_[i]) buttons_[i]->setEnabled(enabled[i]);
  }
}

void TDBNavigator::BtnClick(TNavigateBtn button) {
  dataset::TDataSet* set = link_->Active() ? link_->DataSet() : nullptr;
  if (set == nullptr) return;
  if (button == TNavigateBtn::nbDelete && ConfirmDelete &&
      !Prompts.AskOkCancel(window(), QString::fromLatin1(kDeleteRecordQuestion))) {
    return;
  }
  try {
    switch (button) {
      case TNavigateBtn::nbFirst:
        set->First();
        break;
      case TNavigateBtn::nbPrior:
        set->Prior();
        break;
      case TNavigateBtn::nbNext:
        set->Next();
        break;
      case TNavigateBtn::nbLast:
        set->Last();
        break;
      case TNavigateBtn::nbInsert:
        set->Insert();
        break;
      case TNavigateBtn::nbDelete:
        set->Delete();
        break;
      case TNavigateBtn::nbEdit:
        set->Edit();
        break;
      case TNavigateBtn::nbPost:
        set->Post();
        break;
      case TNavigateBtn::nbCancel:
        set->Cancel();
        break;
      case TNavigateBtn::nbRefresh:
        set->Refresh();
        break;
    }
  } catch (const std::exception& error) {
    UpdateButtons();
    Prompts.ShowError(window(), DataErrorText(error));
    return;
  }
  UpdateButtons();
}

}  // namespace wareloom
