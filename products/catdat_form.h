// TcatdatForm: the product database window, a grid over the product table
// with a navigator. Created once at program start and shown non-modal by the
// main window's Product > Catalog command; closing it only hides it.
#pragma once

#include <QWidget>
#include <memory>

namespace vestrel {
class TVestrelDataSet;
}

namespace wareloom {

class TcatdatForm : public QWidget {
  Q_OBJECT

 public:
  explicit TcatdatForm(QWidget* parent = nullptr);
  ~TcatdatForm() override;

  // The product dataset (products/product_table.h), closed until something
  // opens it; the page builder walks it too. Owned by the window.
  vestrel::TVestrelDataSet* Table1;

 private:
  std::unique_ptr<vestrel::TVestrelDataSet> table1_;
};

}  // namespace wareloom
