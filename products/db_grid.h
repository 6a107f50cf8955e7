// TDBGrid: the data grid. A table view over the records that a dataset's
// buffer ring holds for it, one row per record the view shows and one column
// per field of the dataset (titled with the field name, as wide as its
// display width), beside a scroll bar that stands for the record's place in
// the whole table. The grid keeps nothing of its own: its model answers each
// cell from the ring through a data link, so a table of a million records
// costs the grid the records of one screen. Moving the current row moves the
// dataset; typing into a cell starts an edit, leaving the row posts it,
// Escape cancels it, Insert (or moving below the last row) inserts, and
// Ctrl+Delete deletes after "Delete record?". Tab and Shift+Tab go through
// the cells of a row and on to the next or previous record, as Down and Up
// do from the last or first cell.
//
// The data source is borrowed; detach it (SetDataSource(nullptr)) or destroy
// the grid before the source. Errors of the dataset are shown through
// Prompts, never raised into Qt. User-interface thread only.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "products/data_prompts.h"

class QAbstractItemModel;
class QKeyEvent;
class QScrollBar;
class QTableView;

namespace dataset {
class TDataSet;
class TDataSource;
class TField;
}  // namespace dataset

namespace wareloom {

class GridLink;
class GridModel;
class GridView;
class GridDelegate;

class TDBGrid : public QWidget {
  Q_OBJECT

 public:
  explicit TDBGrid(QWidget* parent = nullptr);
  ~TDBGrid() override;

  dataset::TDataSource* DataSource() const;
  void SetDataSource(dataset::TDataSource* source);
  // The code page the dataset's character fields hold their bytes in
  // (field_text.h). Set, the grid reads and stores those fields as they are
  // held, without the dataset's translation, and checks typed characters
  // against that page; empty, it takes the dataset's text as Windows-1252.
  std::function<int()> StoredCodePage;
  DataPrompts Prompts;

  // The column titles' font.
  void SetTitleFont(const QFont& font);

  QTableView* View() const;
  QAbstractItemModel* Model() const;
  QScrollBar* ScrollBar() const;
  // Records the grid shows at once (the data link's buffer count).
  int VisibleRows() const { return visibleRows_; }

  // The grid's key commands, also callable directly; none raises.
  // Insert: a new record at the current row.
  void InsertRecord();
  // Ctrl+Delete: asks "Delete record?", deletes on OK.
  void DeleteRecord();
  // Escape: drops the changes of the edit or insert.
  void CancelEdit();
  // Up / Down; Down from the last record, or from a new record just typed,
  // appends a new one. Each answers whether the grid is on another record.
  bool MoveUp();
  bool MoveDown();
  // Tab / Shift+Tab: the next or previous cell; from the last cell the first
  // cell of the next record (as Down), from the first the last cell of the
  // previous one (as Up). `openEditor`: the cell reached gets an editor when
  // the record is being edited (Tab typed in an editor).
  void TabForward(bool openEditor);
  void TabBack(bool openEditor);
  // Puts text still open in a cell editor into its field.
  void CommitEditor();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  friend class GridLink;
  friend class GridModel;
  friend class GridView;

  dataset::TDataSet* DataSet() const;
  // Runs a dataset operation; an exception is shown, not raised.
  bool Guarded(const std::function<void()>& operation);
  // The link's notifications.
  void LinkActiveChanged();
  void LinkDataSetChanged();
  void LinkRecordChanged(dataset::TField* field);
  void LinkEditingChanged();
  // Grid follows the dataset: rows, current cell, scroll bar.
  void FollowDataSet();
  void SyncCurrentCell();
  void UpdateScrollBar();
  void ResizeColumns();
  // View -> dataset.
  void MoveToRow(int row);
  void MoveBy(int distance);
  // The current cell: `column` of the current record's row.
  void GoToColumn(int column, bool openEditor);
  // Puts the dataset into edit state for an editor about to open; false
  // (the refusal shown) when it cannot be edited.
  bool BeginEdit();
  // Keys typed while BeginEdit waits for a record lock: given to the editor
  // it opened, in order, or dropped with the refusal.
  void HoldKey(const QKeyEvent& event);
  void ReplayHeldKeys(bool editorOpened);
  bool StoreCellText(int row, int column, const QString& text);
  void SetVisibleRows(int rows);
  void ScrollBarAction(int action);
  void ScrollBarReleased();
  int CodePage() const;
  bool Untranslated() const { return static_cast<bool>(StoredCodePage); }

  std::unique_ptr<GridLink> link_;
  GridModel* model_ = nullptr;
  GridView* view_ = nullptr;
  GridDelegate* delegate_ = nullptr;
  QScrollBar* scrollBar_ = nullptr;
  int visibleRows_ = 1;
  // Set while the grid moves its own current cell or scroll bar to follow
  // the dataset, so that the change is not taken as the user's.
  bool following_ = false;
  // The dataset moved while the grid was hidden.
  bool refetchPending_ = false;
  // Set while an edit is being started: taking the record lock may wait for
  // another program, with the user's events running meanwhile, and what
  // they type then belongs to this one attempt.
  bool startingEdit_ = false;
  std::vector<std::unique_ptr<QKeyEvent>> heldKeys_;
};

}  // namespace wareloom
