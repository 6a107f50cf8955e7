#include "products/import_dialog.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace wareloom {

namespace {

QString Utf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

TCsvImportDialog::TCsvImportDialog(const ImportPlan& plan, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("CsvImportDialog"));
  setWindowTitle(QStringLiteral("Import Products"));
  const QString file = QFileInfo(Utf8(plan.fileName)).fileName();
  QString summary = QStringLiteral("%1: %2 %3, %4, separated by \"%5\"")
                        .arg(file)
                        .arg(plan.rowCount)
                        .arg(plan.rowCount == 1 ? QStringLiteral("row") : QStringLiteral("rows"))
                        .arg(QString::fromLatin1(CsvEncodingName(plan.encoding)))
                        .arg(QChar::fromLatin1(plan.separator));
  if (!plan.Ready()) {
    summary += QStringLiteral("\nNothing can be imported until the problems below are put right.");
  } else if (plan.rowCount > static_cast<int32_t>(plan.preview.size())) {
    summary +=
        QStringLiteral("\nThe first %1 rows as they will be stored:").arg(plan.preview.size());
  } else if (plan.rowCount > 0) {
    summary += QStringLiteral("\nThe rows as they will be stored:");
  }
  SummaryLabel = new QLabel(summary, this);
  SummaryLabel->setObjectName(QStringLiteral("SummaryLabel"));
  SummaryLabel->setWordWrap(true);

  PreviewGrid = new QTableWidget(static_cast<int>(plan.preview.size()),
                                 static_cast<int>(plan.fieldNames.size()), this);
  PreviewGrid->setObjectName(QStringLiteral("PreviewGrid"));
  PreviewGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  QStringList titles;
  for (const std::string& name : plan.fieldNames) titles << Utf8(name);
  PreviewGrid->setHorizontalHeaderLabels(titles);
  for (size_t r = 0; r < plan.preview.size(); ++r) {
    for (size_t f = 0; f < plan.preview[r].size(); ++f)
      PreviewGrid->setItem(static_cast<int>(r), static_cast<int>(f),
                           new QTableWidgetItem(Utf8(plan.preview[r][f])));
  }
  PreviewGrid->resizeColumnsToContents();

  QString problems;
  for (const std::string& note : plan.notes) problems += Utf8(note) + QLatin1Char('\n');
  problems += Utf8(plan.ProblemText());
  ProblemList = new QPlainTextEdit(problems.trimmed(), this);
  ProblemList->setObjectName(QStringLiteral("ProblemList"));
  ProblemList->setReadOnly(true);
  ProblemList->setVisible(!problems.trimmed().isEmpty());

  auto* buttons = new QDialogButtonBox(this);
  ImportButton = buttons->addButton(QStringLiteral("&Import"), QDialogButtonBox::AcceptRole);
  ImportButton->setObjectName(QStringLiteral("ImportButton"));
  ImportButton->setEnabled(plan.Ready());
  CancelButton = buttons->addButton(QDialogButtonBox::Cancel);
  CancelButton->setObjectName(QStringLiteral("CancelButton"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(SummaryLabel);
  layout->addWidget(PreviewGrid, 2);
  layout->addWidget(ProblemList, 1);
  layout->addWidget(buttons);
  resize(600, 400);
}

}  // namespace wareloom
