#include "settings/help_form.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "settings/help_text.h"
#include "settings/window_placement.h"

namespace wareloom {

THelpForm::THelpForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("HelpForm"));
  setWindowTitle(QStringLiteral("Help on Database Creation"));
  resize(476, 400);

  // The text sits in a white area.
  auto* area = new QWidget(this);
  area->setObjectName(QStringLiteral("Panel1"));
  area->setAutoFillBackground(true);
  QPalette white = area->palette();
  white.setColor(QPalette::Window, Qt::white);
  area->setPalette(white);

  Memo1 = new QPlainTextEdit(area);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setReadOnly(true);
  Memo1->setFrameShape(QFrame::NoFrame);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The text is laid out line by line; where the font runs wider than Arial,
  // a horizontal scroll bar beats ragged wrapping.
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  QFont arial(QStringLiteral("Arial"));
  arial.setPixelSize(11);
  Memo1->setFont(arial);
  QPalette base = Memo1->palette();
  base.setColor(QPalette::Base, Qt::white);
  base.setColor(QPalette::Text, Qt::black);
  Memo1->setPalette(base);
  QStringList lines;
  for (const char* line : kDatabaseHelpLines) lines << QString::fromLatin1(line);
  Memo1->setPlainText(lines.join(QLatin1Char('\n')));

  auto* areaLayout = new QVBoxLayout(area);
  areaLayout->setContentsMargins(6, 6, 6, 6);
  areaLayout->addWidget(Memo1);

  BitBtn1 =
      new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("OK"), this);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  BitBtn1->setDefault(true);
  connect(BitBtn1, &QPushButton::clicked, this, &THelpForm::BitBtn1Click);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(BitBtn1);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(area, 1);
  layout->addLayout(buttons);

  CentreOnScreen(this);
}

void THelpForm::BitBtn1Click() { close(); }

}  // namespace wareloom
