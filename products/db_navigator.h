// TDBNavigator: the bar of ten buttons that moves, inserts, deletes, edits,
// posts, cancels and refreshes the dataset of its data source, each with its
// hint, enabled as the dataset's state allows (navigator_buttons.h). Delete
// asks "Delete record?" first. Errors of the dataset are shown through
// Prompts, never raised into Qt. The data source is borrowed (detach it or
// destroy the navigator first). User-interface thread only.
#pragma once

#include <QWidget>
#include <array>
#include <memory>

#include "products/data_prompts.h"
#include "products/navigator_buttons.h"

class QToolButton;

namespace dataset {
class TDataSource;
}

namespace wareloom {

class NavigatorLink;

class TDBNavigator : public QWidget {
  Q_OBJECT

 public:
  explicit TDBNavigator(QWidget* parent = nullptr);
  ~TDBNavigator() override;

  dataset::TDataSource* DataSource() const;
  void SetDataSource(dataset::TDataSource* source);
  DataPrompts Prompts;
  // Ask "Delete record?" before a delete.
  bool ConfirmDelete = true;

  QToolButton* Button(TNavigateBtn button) const;
  // What a click on the button does; shows errors, never raises.
  void BtnClick(TNavigateBtn button);

 private:
  friend class NavigatorLink;
  void UpdateButtons();

  std::unique_ptr<NavigatorLink> link_;
  std::array<QToolButton*, kNavigateButtonCount> buttons_{};
};

}  // namespace wareloom
