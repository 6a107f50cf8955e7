// Preview and Help > Contents through the desktop: when the page is missing
// or no program can open it, the user is told which file and why.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <vector>

#include "app/command_boundary.h"
#include "app/document_opener.h"
#include "app/main_form.h"

namespace wareloom {
namespace {

TEST(ShellOpen, MissingFileOrNoProgramIsToldWithTheFilesName) {
  QTemporaryDir work;
  QString previous = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(work.path()));
  std::vector<QString> shown;
  ErrorMessageShower previousShower =
      SetErrorMessageShower([&](const QString& m) { shown.push_back(m); });
  // No opener on the search path: nothing can start a browser.
  QByteArray path = qgetenv("PATH");
  qputenv("PATH", work.filePath("no-programs").toLocal8Bit());
  {
    TCatMainForm form;  // with the shell, not a test opener
    form.Preview1->trigger();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0],
              "Cannot open " + work.filePath("catalog.htm") + ": the file does not exist");

    QFile page(work.filePath("help.htm"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<HTML></HTML>\r\n");
    page.close();
    form.Contents1->trigger();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1],
              "Cannot open " + work.filePath("help.htm") + ": no program is set up to open it");
  }
  EXPECT_EQ(OpenFailureMessage("/x/catalog.htm", true, true), "");
  qputenv("PATH", path);
  SetErrorMessageShower(previousShower);
  QDir::setCurrent(previous);
}

}  // namespace
}  // namespace wareloom
