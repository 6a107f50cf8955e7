// The grid's parts: GridLink hears the dataset, GridModel answers the view
// from the link's window of the buffer ring, GridView turns keys, clicks and
// the current cell into dataset moves, GridDelegate makes the cell editors.
// Rows of the model are rows of the link's window: row r is the record in
// buffer r of the window, read by making it the active record for the
// moment of the read (TDataLink::SetActiveRecord) and setting it back.
#include "products/db_grid.h"

#include <QAbstractTableModel>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QWheelEvent>
#include <algorithm>

#include "dataset/data_link.h"
#include "dataset/dataset.h"
#include "platform/code_pages.h"
#include "products/character_refusal.h"
#include "products/field_text.h"

namespace wareloom {

using dataset::TDataSetState;

namespace {

bool InEditState(const dataset::TDataSet* set) {
  return set && (set->State() == TDataSetState::dsEdit || set->State() == TDataSetState::dsInsert);
}

bool IsNumeric(const dataset::TField& field) {
  switch (field.DataType()) {
    case dataset::TFieldType::ftSmallint:
    case dataset::TFieldType::ftInteger:
    case dataset::TFieldType::ftFloat:
      return true;
    default:
      return false;
  }
}

QString ToQString(const std::u32string& text) {
  return QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size()));
}

// A character field read or stored as the table holds it, without the
// dataset's translation, for the time of one read or store.
class UntranslatedText {
 public:
  UntranslatedText(dataset::TField& field, bool untranslated)
      : field_(field), was_(field.Transliterate()) {
    if (untranslated) field_.SetTransliterate(false);
  }
  ~UntranslatedText() { field_.SetTransliterate(was_); }
  UntranslatedText(const UntranslatedText&) = delete;
  UntranslatedText& operator=(const UntranslatedText&) = delete;

 private:
  dataset::TField& field_;
  bool was_;
};

}  // namespace

// ---- GridLink ----

class GridLink : public dataset::TDataLink {
 public:
  explicit GridLink(TDBGrid* grid) : grid_(grid) {}

 protected:
  void ActiveChanged() override { grid_->LinkActiveChanged(); }
  void LayoutChanged() override { grid_->LinkActiveChanged(); }
  void DataSetChanged() override { grid_->LinkDataSetChanged(); }
  void DataSetScrolled(int32_t) override { grid_->LinkDataSetChanged(); }
  void RecordChanged(dataset::TField* field) override { grid_->LinkRecordChanged(field); }
  void EditingChanged() override { grid_->LinkEditingChanged(); }
  // Post and the moves ask the controls for what is still being typed.
  void UpdateData() override { grid_->CommitEditor(); }

 private:
  TDBGrid* grid_;
};

// ---- GridModel ----

class GridModel : public QAbstractTableModel {
 public:
  GridModel(TDBGrid* grid, GridLink* link) : QAbstractTableModel(grid), grid_(grid), link_(link) {}

  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : rows_; }
  int columnCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : columns_;
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= rows_ || index.column() >= columns_) return {};
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::TextAlignmentRole) return {};
    dataset::TField* field = Field(index.column());
    if (field == nullptr) return {};
    if (role == Qt::TextAlignmentRole) {
      return QVariant::fromValue(Qt::AlignVCenter |
                                 (IsNumeric(*field) ? Qt::AlignRight : Qt::AlignLeft));
    }
    // The blank row of an empty dataset, into which the first record is typed.
    if (index.row() >= link_->RecordCount()) return QString();
    const int saved = link_->ActiveRecord();
    link_->SetActiveRecord(index.row());
    std::string text;
    try {
      UntranslatedText held(*field, grid_->Untranslated());
      text = role == Qt::DisplayRole ? field->DisplayText() : field->AsString();
    } catch (const std::exception&) {
      // A value that cannot be read shows as an empty cell.
      text.clear();
    }
    link_->SetActiveRecord(saved);
    return ToQString(FieldTextToUnicode(grid_->CodePage(), text));
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal) {
      dataset::TField* field = Field(section);
      if (field == nullptr) return {};
      return ToQString(FieldTextToUnicode(platform::kCodePage1252, field->DisplayName()));
    }
    // The indicator: the current record, marked by what is being done to it.
    dataset::TDataSet* set = link_->DataSet();
    if (set == nullptr || section != link_->ActiveRecord() || link_->RecordCount() == 0) {
      return QString();
    }
    switch (set->State()) {
      case TDataSetState::dsEdit:
        return QStringLiteral("\u270E");
      case TDataSetState::dsInsert:
        return QStringLiteral("*");
      default:
        return QStringLiteral("\u25B6");
    }
  }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    dataset::TField* field = Field(index.column());
    dataset::TDataSet* set = link_->DataSet();
    if (field && set && !field->IsBlob() && !field->ReadOnly() && !link_->ReadOnly &&
        set->CanModify()) {
      flags |= Qt::ItemIsEditable;
    }
    return flags;
  }

  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    if (!index.isValid() || role != Qt::EditRole) return false;
    if (!grid_->StoreCellText(index.row(), index.column(), value.toString())) return false;
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
  }

  // The fields changed (open, close, layout): columns anew.
  void Rebuild() {
    beginResetModel();
    dataset::TDataSet* set = link_->DataSet();
    columns_ = link_->Active() && set ? set->FieldCount() : 0;
    rows_ = WantedRows();
    endResetModel();
  }

  // The records in the window changed: rows added or taken away at the end,
  // every shown cell read again (the view asks only for the rows it paints).
  void Refetch() {
    const int wanted = WantedRows();
    if (wanted > rows_) {
      beginInsertRows(QModelIndex(), rows_, wanted - 1);
      rows_ = wanted;
      endInsertRows();
    } else if (wanted < rows_) {
      beginRemoveRows(QModelIndex(), wanted, rows_ - 1);
      rows_ = wanted;
      endRemoveRows();
    }
    if (rows_ == 0) return;
    if (columns_ > 0) emit dataChanged(index(0, 0), index(rows_ - 1, columns_ - 1));
    emit headerDataChanged(Qt::Vertical, 0, rows_ - 1);
  }

  void RowChanged(int row) {
    if (row < 0 || row >= rows_) return;
    if (columns_ > 0) emit dataChanged(index(row, 0), index(row, columns_ - 1));
    emit headerDataChanged(Qt::Vertical, row, row);
  }

  dataset::TField* Field(int column) const {
    dataset::TDataSet* set = link_->DataSet();
    if (!link_->Active() || set == nullptr || column < 0 || column >= set->FieldCount() ||
        column >= columns_) {
      return nullptr;
    }
    return &set->Fields()[column];
  }

 private:
  // The window's records; one blank row for an empty dataset.
  int WantedRows() const {
    if (!link_->Active() || link_->DataSet() == nullptr) return 0;
    return std::max(1, static_cast<int>(link_->RecordCount()));
  }

  TDBGrid* grid_;
  GridLink* link_;
  int rows_ = 0;
  int columns_ = 0;
};

// ---- GridDelegate ----

class GridDelegate : public QStyledItemDelegate {
 public:
  GridDelegate(TDBGrid* grid, GridModel* model) : QStyledItemDelegate(grid), model_(model) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    auto* editor = new QLineEdit(parent);
    editor->setFrame(false);
    dataset::TField* field = model_->Field(index.column());
    if (field && field->DataType() == dataset::TFieldType::ftString && field->Size() > 0) {
      editor->setMaxLength(field->Size());
    }
    if (field && IsNumeric(*field)) editor->setAlignment(Qt::AlignRight);
    (void)option;
    editor_ = editor;
    return editor;
  }

  void destroyEditor(QWidget* editor, const QModelIndex& index) const override {
    if (editor_ == editor) editor_ = nullptr;
    QStyledItemDelegate::destroyEditor(editor, index);
  }

  QWidget* OpenEditor() const { return editor_; }

 private:
  GridModel* model_;
  mutable QPointer<QWidget> editor_;
};

// ---- GridView ----

class GridView : public QTableView {
 public:
  explicit GridView(TDBGrid* grid) : QTableView(grid), grid_(grid) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked |
                    QAbstractItemView::EditKeyPressed);
    setTabKeyNavigation(true);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows as high as a line of text, so that a screen holds many.
    const int rowHeight = fontMetrics().height() + 6;
    verticalHeader()->setMinimumSectionSize(rowHeight);
    verticalHeader()->setDefaultSectionSize(rowHeight);
    verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    verticalHeader()->setMinimumWidth(18);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  }

  using QTableView::edit;

  void CommitOpenEditor(QWidget* editor) {
    if (editor && state() == QAbstractItemView::EditingState) commitData(editor);
  }
  void CloseOpenEditor(QWidget* editor) {
    if (editor) closeEditor(editor, QAbstractItemDelegate::NoHint);
  }

  // Rows that fit the viewport whole.
  int FittingRows() const {
    const int rowHeight = std::max(1, verticalHeader()->defaultSectionSize());
    return std::max(1, viewport()->height() / rowHeight);
  }

 protected:
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override {
    // The dataset goes into edit (or insert, when empty) state before an
    // editor opens; a refusal (read-only, record locked) opens none.
    // A click or key while an edit is being started is part of that attempt.
    if (grid_->startingEdit_) return false;
    const bool opens =
        index.isValid() && state() != QAbstractItemView::EditingState &&
        (model()->flags(index) & Qt::ItemIsEditable) &&
        (trigger == QAbstractItemView::AllEditTriggers || (trigger & editTriggers()) != 0);
    if (opens && !grid_->BeginEdit()) return false;
    const bool opened = QTableView::edit(index, trigger, event);
    grid_->ReplayHeldKeys(opened);
    return opened;
  }

  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override {
    // An open editor is committed (and, on another row, closed) first.
    QTableView::currentChanged(current, previous);
    if (grid_->following_ || !current.isValid()) return;
    if (previous.isValid() && previous.row() == current.row()) return;
    grid_->MoveToRow(current.row());
  }

  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override {
    // Escape in an editor drops the changes of the whole record; Tab and
    // Shift+Tab go on through the records, never round to the top row.
    const bool escape = hint == QAbstractItemDelegate::RevertModelCache;
    const bool next = hint == QAbstractItemDelegate::EditNextItem;
    const bool previous = hint == QAbstractItemDelegate::EditPreviousItem;
    QTableView::closeEditor(editor,
                            escape || next || previous ? QAbstractItemDelegate::NoHint : hint);
    if (escape) grid_->CancelEdit();
    if (next) grid_->TabForward(true);
    if (previous) grid_->TabBack(true);
  }

  void keyPressEvent(QKeyEvent* event) override {
    if (grid_->startingEdit_) {
      grid_->HoldKey(*event);
      return;
    }
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
      case Qt::Key_Up:
        grid_->MoveUp();
        return;
      case Qt::Key_Down:
        grid_->MoveDown();
        return;
      case Qt::Key_PageUp:
        grid_->MoveBy(-grid_->VisibleRows());
        return;
      case Qt::Key_PageDown:
        grid_->MoveBy(grid_->VisibleRows());
        return;
      case Qt::Key_Home:
      case Qt::Key_End:
        if (ctrl) {
          const bool first = event->key() == Qt::Key_Home;
          grid_->Guarded([&] {
            if (dataset::TDataSet* set = grid_->DataSet()) first ? set->First() : set->Last();
          });
          return;
        }
        break;
      case Qt::Key_Insert:
        if (event->modifiers() == Qt::NoModifier) {
          grid_->InsertRecord();
          return;
        }
        break;
      case Qt::Key_Delete:
        if (ctrl) {
          grid_->DeleteRecord();
          return;
        }
        break;
      case Qt::Key_Escape:
        grid_->CancelEdit();
        return;
      case Qt::Key_Tab:
        if (!ctrl) {
          grid_->TabForward(false);
          return;
        }
        break;
      case Qt::Key_Backtab:
        if (!ctrl) {
          grid_->TabBack(false);
          return;
        }
        break;
      default:
        break;
    }
    QTableView::keyPressEvent(event);
  }

  // While an edit is being started the current record stays where it is.
  void mousePressEvent(QMouseEvent* event) override {
    if (!grid_->startingEdit_) QTableView::mousePressEvent(event);
  }
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    if (!grid_->startingEdit_) QTableView::mouseDoubleClickEvent(event);
  }

  void wheelEvent(QWheelEvent* event) override {
    event->accept();
    if (grid_->startingEdit_) return;
    const int steps = event->angleDelta().y() / 120;
    if (steps != 0) grid_->MoveBy(-steps);
  }

  void resizeEvent(QResizeEvent* event) override {
    QTableView::resizeEvent(event);
    grid_->SetVisibleRows(FittingRows());
  }

  // The view never scrolls its rows: the window of records moves instead.
  void scrollContentsBy(int dx, int) override { QTableView::scrollContentsBy(dx, 0); }

 private:
  TDBGrid* grid_;
};

// ---- TDBGrid ----

TDBGrid::TDBGrid(QWidget* parent) : QWidget(parent), link_(std::make_unique<GridLink>(this)) {
  model_ = new GridModel(this, link_.get());
  view_ = new GridView(this);
  view_->setObjectName(QStringLiteral("GridView"));
  delegate_ = new GridDelegate(this, model_);
  view_->setItemDelegate(delegate_);
  view_->setModel(model_);
  setFocusProxy(view_);
  scrollBar_ = new QScrollBar(Qt::Vertical, this);
  scrollBar_->setObjectName(QStringLiteral("GridScrollBar"));
  scrollBar_->setTracking(false);
  scrollBar_->setEnabled(false);
  scrollBar_->setRange(0, 0);
  connect(scrollBar_, &QScrollBar::actionTriggered, this, &TDBGrid::ScrollBarAction);
  connect(scrollBar_, &QScrollBar::sliderReleased, this, &TDBGrid::ScrollBarReleased);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(view_);
  layout->addWidget(scrollBar_);
}

TDBGrid::~TDBGrid() { link_->SetDataSource(nullptr); }

dataset::TDataSource* TDBGrid::DataSource() const { return link_->DataSource(); }

void TDBGrid::SetDataSource(dataset::TDataSource* source) {
  link_->SetBufferCount(visibleRows_);
  link_->SetDataSource(source);
  LinkActiveChanged();
}

dataset::TDataSet* TDBGrid::DataSet() const { return link_->Active() ? link_->DataSet() : nullptr; }

void TDBGrid::SetTitleFont(const QFont& font) {
  view_->horizontalHeader()->setFont(font);
  ResizeColumns();
}

QTableView* TDBGrid::View() const { return view_; }
QAbstractItemModel* TDBGrid::Model() const { return model_; }
QScrollBar* TDBGrid::ScrollBar() const { return scrollBar_; }

int TDBGrid::CodePage() const {
  return StoredCodePage ? StoredCodePage() : platform::kCodePage1252;
}

bool TDBGrid::Guarded(const std::function<void()>& operation) {
  try {
    operation();
    return true;
  } catch (const std::exception& error) {
    // The grid shows where the dataset stands after the failure.
    FollowDataSet();
    Prompts.ShowError(window(), DataErrorText(error));
  } catch (...) {
    FollowDataSet();
    Prompts.ShowError(window(), QStringLiteral("Unknown error"));
  }
  return false;
}

// ---- the dataset's notifications ----

void TDBGrid::LinkActiveChanged() {
  model_->Rebuild();
  ResizeColumns();
  FollowDataSet();
}

void TDBGrid::LinkDataSetChanged() {
  // A hidden grid (the window closed while Build Local walks the dataset)
  // catches up when it is shown again.
  if (!isVisible()) {
    refetchPending_ = true;
    return;
  }
  refetchPending_ = false;
  model_->Refetch();
  FollowDataSet();
}

void TDBGrid::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (refetchPending_) LinkDataSetChanged();
}

void TDBGrid::LinkRecordChanged(dataset::TField*) { model_->RowChanged(link_->ActiveRecord()); }

void TDBGrid::LinkEditingChanged() {
  // A post or cancel from elsewhere (the navigator, a move) ends the
  // editor's part too: it would otherwise store stale text later.
  if (!link_->Editing()) view_->CloseOpenEditor(delegate_->OpenEditor());
  model_->RowChanged(link_->ActiveRecord());
}

void TDBGrid::FollowDataSet() {
  SyncCurrentCell();
  UpdateScrollBar();
}

void TDBGrid::SyncCurrentCell() {
  const int rows = model_->rowCount(QModelIndex());
  const int columns = model_->columnCount(QModelIndex());
  if (rows == 0 || columns == 0) return;
  const int row = std::clamp(link_->RecordCount() > 0 ? link_->ActiveRecord() : 0, 0, rows - 1);
  const QModelIndex current = view_->currentIndex();
  const int column = current.isValid() && current.column() < columns ? current.column() : 0;
  const QModelIndex wanted = model_->index(row, column);
  if (current == wanted) return;
  following_ = true;
  view_->setCurrentIndex(wanted);
  following_ = false;
}

void TDBGrid::UpdateScrollBar() {
  following_ = true;
  dataset::TDataSet* set = DataSet();
  if (set == nullptr) {
    scrollBar_->setRange(0, 0);
    scrollBar_->setEnabled(false);
    following_ = false;
    return;
  }
  scrollBar_->setEnabled(true);
  scrollBar_->setPageStep(std::max(1, visibleRows_));
  try {
    const int count = set->RecordCount();
    if (!set->Filtered() && count > 0) {
      // Record numbers stand for places in the table; an inserted record
      // has none yet and leaves the bar where it was.
      if (set->State() != TDataSetState::dsInsert) {
        scrollBar_->setRange(0, count - 1);
        scrollBar_->setSliderPosition(std::clamp(set->RecNo() - 1, 0, count - 1));
      }
    } else {
      // Only the ends are known: top, middle, bottom.
      scrollBar_->setRange(0, 2);
      scrollBar_->setPageStep(1);
      scrollBar_->setSliderPosition(set->IsEmpty() || set->Bof() ? 0 : set->Eof() ? 2 : 1);
    }
  } catch (const std::exception&) {
    scrollBar_->setRange(0, 0);
  }
  following_ = false;
}

void TDBGrid::ResizeColumns() {
  const QFontMetrics cells(view_->font());
  const QFontMetrics titles(view_->horizontalHeader()->font());
  const int columns = model_->columnCount(QModelIndex());
  for (int c = 0; c < columns; ++c) {
    dataset::TField* field = model_->Field(c);
    if (field == nullptr) continue;
    const int display = std::max(1, static_cast<int>(field->DisplayWidth()));
    const int cellWidth = display * cells.horizontalAdvance(QLatin1Char('0')) + 8;
    const int titleWidth = titles.horizontalAdvance(
                               model_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString()) +
                           12;
    view_->setColumnWidth(c, std::max(cellWidth, titleWidth));
  }
}

// ---- the view's wishes ----

void TDBGrid::SetVisibleRows(int rows) {
  rows = std::max(1, rows);
  if (rows == visibleRows_) return;
  visibleRows_ = rows;
  Guarded([&] { link_->SetBufferCount(rows); });
  LinkDataSetChanged();
}

void TDBGrid::MoveToRow(int row) {
  dataset::TDataSet* set = DataSet();
  if (set == nullptr || row >= link_->RecordCount()) {
    FollowDataSet();
    return;
  }
  const int distance = row - link_->ActiveRecord();
  if (distance != 0) Guarded([&] { set->MoveBy(distance); });
  FollowDataSet();
}

void TDBGrid::MoveBy(int distance) {
  dataset::TDataSet* set = DataSet();
  if (set == nullptr || distance == 0) return;
  Guarded([&] { set->MoveBy(distance); });
  FollowDataSet();
}

bool TDBGrid::MoveUp() {
  dataset::TDataSet* set = DataSet();
  if (set == nullptr) return false;
  bool moved = false;
  Guarded([&] {
    CommitEditor();
    // An untouched new record at the bottom goes away again.
    if (set->State() == TDataSetState::dsInsert && !set->Modified() &&
        link_->ActiveRecord() == link_->RecordCount() - 1) {
      set->Cancel();
      moved = true;
      return;
    }
    moved = set->MoveBy(-1) != 0;
  });
  FollowDataSet();
  return moved;
}

bool TDBGrid::MoveDown() {
  dataset::TDataSet* set = DataSet();
  if (set == nullptr) return false;
  bool moved = false;
  Guarded([&] {
    CommitEditor();
    if (set->State() == TDataSetState::dsInsert && !set->Modified()) {
      // An untouched new record: below the last row there is nothing more
      // to add; in the middle it goes away.
      if (link_->ActiveRecord() < link_->RecordCount() - 1) {
        set->Cancel();
        moved = true;
      }
      return;
    }
    // A typed new record is posted first; it then shows at its place at the
    // end, so the step below it adds the next new record.
    if (set->State() == TDataSetState::dsInsert) set->Post();
    moved = set->MoveBy(1) != 0;
    if (set->Eof() && set->CanModify() && !link_->ReadOnly) {
      set->Append();
      moved = true;
    }
  });
  FollowDataSet();
  return moved;
}

void TDBGrid::TabForward(bool openEditor) {
  const int columns = model_->columnCount(QModelIndex());
  const QModelIndex current = view_->currentIndex();
  if (DataSet() == nullptr || columns == 0 || !current.isValid()) return;
  if (current.column() < columns - 1) {
    GoToColumn(current.column() + 1, openEditor);
  } else if (MoveDown()) {
    GoToColumn(0, openEditor);
  }
}

void TDBGrid::TabBack(bool openEditor) {
  const int columns = model_->columnCount(QModelIndex());
  const QModelIndex current = view_->currentIndex();
  if (DataSet() == nullptr || columns == 0 || !current.isValid()) return;
  if (current.column() > 0) {
    GoToColumn(current.column() - 1, openEditor);
  } else if (MoveUp()) {
    GoToColumn(columns - 1, openEditor);
  }
}

void TDBGrid::GoToColumn(int column, bool openEditor) {
  const int rows = model_->rowCount(QModelIndex());
  if (rows == 0) return;
  const int row = std::clamp(link_->RecordCount() > 0 ? link_->ActiveRecord() : 0, 0, rows - 1);
  const QModelIndex wanted = model_->index(row, column);
  following_ = true;
  view_->setCurrentIndex(wanted);
  following_ = false;
  // A record being edited keeps an editor open from cell to cell; on a
  // record only moved to, typing opens one (and starts the edit).
  if (openEditor && InEditState(DataSet())) view_->edit(wanted);
}

void TDBGrid::InsertRecord() {
  dataset::TDataSet* set = DataSet();
  if (set == nullptr || link_->ReadOnly) return;
  Guarded([&] {
    CommitEditor();
    set->Insert();
  });
  FollowDataSet();
}

void TDBGrid::DeleteRecord() {
  dataset::TDataSet* set = DataSet();
  if (set == nullptr || link_->ReadOnly || set->IsEmpty() || !set->CanModify()) return;
  if (!Prompts.AskOkCancel(window(), QString::fromLatin1(kDeleteRecordQuestion))) return;
  Guarded([&] { set->Delete(); });
  FollowDataSet();
}

void TDBGrid::CancelEdit() {
  dataset::TDataSet* set = DataSet();
  if (!InEditState(set)) return;
  Guarded([&] { set->Cancel(); });
  FollowDataSet();
}

void TDBGrid::CommitEditor() { view_->CommitOpenEditor(delegate_->OpenEditor()); }

bool TDBGrid::BeginEdit() {
  dataset::TDataSet* set = DataSet();
  if (set == nullptr) return false;
  if (InEditState(set)) return true;
  // One attempt, one refusal: keys typed while the record lock is retried
  // start no attempts of their own.
  startingEdit_ = true;
  Guarded([&] { link_->Edit(); });
  startingEdit_ = false;
  if (!link_->Editing()) heldKeys_.clear();
  return link_->Editing();
}

void TDBGrid::HoldKey(const QKeyEvent& event) {
  heldKeys_.emplace_back(static_cast<QKeyEvent*>(event.clone()));
}

void TDBGrid::ReplayHeldKeys(bool editorOpened) {
  std::vector<std::unique_ptr<QKeyEvent>> keys;
  keys.swap(heldKeys_);
  for (const std::unique_ptr<QKeyEvent>& key : keys) {
    // The editor closes again on Tab, Enter or Escape among them.
    QWidget* editor = delegate_->OpenEditor();
    if (!editorOpened || editor == nullptr) return;
    QCoreApplication::sendEvent(editor, key.get());
  }
}

bool TDBGrid::StoreCellText(int row, int column, const QString& text) {
  dataset::TDataSet* set = DataSet();
  dataset::TField* field = model_->Field(column);
  if (!InEditState(set) || field == nullptr) return false;
  if (row != std::max(0, static_cast<int>(link_->ActiveRecord()))) return false;
  const std::u32string typed = text.toStdU32String();
  const size_t width =
      field->DataType() == dataset::TFieldType::ftString ? static_cast<size_t>(field->Size()) : 0;
  const EncodedFieldText encoded = UnicodeToFieldText(CodePage(), typed, width);
  if (!encoded.ok) {
    Prompts.ShowError(window(),
                      QString::fromStdString(CharacterRefusal(encoded.refused, CodePage())));
    return false;
  }
  bool stored = false;
  Guarded([&] {
    UntranslatedText held(*field, Untranslated());
    // Text left as it was changes nothing, so an edit that only opened a
    // cell is cancelled, not posted, when the row is left.
    if (field->AsString() == encoded.bytes) return;
    field->SetAsString(encoded.bytes);
    stored = true;
  });
  return stored;
}

void TDBGrid::ScrollBarAction(int action) {
  if (following_) return;
  dataset::TDataSet* set = DataSet();
  if (set == nullptr) return;
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
      MoveBy(1);
      break;
    case QAbstractSlider::SliderSingleStepSub:
      MoveBy(-1);
      break;
    case QAbstractSlider::SliderPageStepAdd:
      MoveBy(visibleRows_);
      break;
    case QAbstractSlider::SliderPageStepSub:
      MoveBy(-visibleRows_);
      break;
    case QAbstractSlider::SliderToMinimum:
      Guarded([&] { set->First(); });
      break;
    case QAbstractSlider::SliderToMaximum:
      Guarded([&] { set->Last(); });
      break;
    default:
      // Dragging: the jump comes when the slider is let go.
      return;
  }
  FollowDataSet();
}

void TDBGrid::ScrollBarReleased() {
  dataset::TDataSet* set = DataSet();
  if (set == nullptr) return;
  const int position = scrollBar_->sliderPosition();
  const int last = scrollBar_->maximum();
  Guarded([&] {
    if (position <= 0) {
      set->First();
    } else if (position >= last) {
      set->Last();
    } else if (!set->Filtered()) {
      // A record number is a direct read, which also reaches a record that
      // the dataset hides (deleted); the refresh then puts the window on
      // the next record it shows.
      set->SetRecNo(position + 1);
      set->Refresh();
    }
  });
  FollowDataSet();
}

}  // namespace wareloom
