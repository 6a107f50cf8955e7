#include "app/upload_windows.h"

#include <gtest/gtest.h>

#include <QProgressDialog>
#include <QPushButton>
#include <QWidget>

namespace wareloom {
namespace {

// The progress window is not modal, shows the bytes sent of the total from
// the first report on, and its Cancel reaches the clients.
TEST(UploadProgressWindow, ShowsBytesSentOfTheTotalAndCancelReachesTheUpload) {
  QWidget main;
  main.show();
  int cancels = 0;
  {
    UploadProgressWindow window(&main, [&] { ++cancels; });
    QProgressDialog* dialog = window.Dialog();
    EXPECT_FALSE(dialog->isVisible()) << "nothing shown before the transfer";
    window.Show(15000000, 30000000);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::NonModal) << "the main window stays in use";
    EXPECT_EQ(dialog->labelText(), "Uploading catalog.htm: 15.0 MB of 30.0 MB (50%)");
    EXPECT_EQ(dialog->value(), 500);
    QPushButton* cancel = dialog->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    EXPECT_EQ(cancels, 1);
  }
  EXPECT_EQ(cancels, 1) << "closing the window when the upload ends is no cancel";
}

}  // namespace
}  // namespace wareloom
