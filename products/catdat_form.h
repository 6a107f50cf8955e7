// TcatdatForm: the product database window, a grid over the product table
// with a navigator. Created once at program start and shown non-modal by the
// main window's Product > Catalog command; closing it only hides it.
#pragma once

#include <QWidget>

namespace wareloom {

class TcatdatForm : public QWidget {
  Q_OBJECT

 public:
  explicit TcatdatForm(QWidget* parent = nullptr);
};

}  // namespace wareloom
