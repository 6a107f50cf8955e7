// Upload Catalog from the main window: the messages, the failure shown by the
// error boundary with the client's reason, and a second upload started while
// the first one waits.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QTcpServer>
#include <QTemporaryDir>
#include <chrono>
#include <vector>

#include "app/command_boundary.h"
#include "app/main_form.h"
#include "publish/ftp_client.h"
#include "settings/password_vault.h"
#include "settings/settings_keys.h"
#include "settings/settings_store.h"

namespace wareloom {
namespace {

const char kPassword[] = "Upload-Secret-7";

class UploadCommandTest : public testing::Test {
 protected:
  void SetUp() override {
    SettingsStore store;
    store.WriteString(keys::kSiteSetup, keys::kRemoteAddress, "127.0.0.1");
    store.WriteString(keys::kSiteSetup, keys::kUserName, "shop");
    store.WriteString(keys::kSiteSetup, keys::kRemoteDirectory, "www/");
    PasswordVault().WriteRemotePassword(store, kPassword);
    previousShower_ = SetErrorMessageShower([this](const QString& m) { errors.push_back(m); });
    form.SetMessageShower([this](const QString& m) { messages.push_back(m); });
    previousDir_ = QDir::currentPath();
    QDir::setCurrent(work_.path());
  }
  void TearDown() override {
    // The site settings stay: the tests of this fixture may run at the same
    // time in other processes on the same test store, with the same values.
    SetErrorMessageShower(previousShower_);
    QDir::setCurrent(previousDir_);
  }
  void PointClientAt(quint16 port, int timeoutSeconds) {
    FtpClientSettings s = form.FtpClient1->Settings();
    s.port = std::to_string(port);
    s.timeoutSeconds = timeoutSeconds;
    form.FtpClient1->SetSettings(s);
  }

  TCatMainForm form;
  std::vector<QString> messages;
  std::vector<QString> errors;

 private:
  QTemporaryDir work_;
  QString previousDir_;
  ErrorMessageShower previousShower_;
};

TEST_F(UploadCommandTest, RefusedConnectionIsShownWithTheClientsReasonAndNoSuccessMessage) {
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
  quint16 port = closed.serverPort();
  closed.close();  // nothing listens there now
  PointClientAt(port, 15);
  form.UploadCatalog1->trigger();
  EXPECT_EQ(messages, std::vector<QString>{"Connect to the Net, then click OK"});
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Cannot log in to 127.0.0.1: Connection refused");
  EXPECT_FALSE(errors[0].contains(kPassword));
}

// The second upload starts when the server takes the first one's
// connection, so it runs inside the first one's wait for a greeting. The
// client's clock stands still until the second has run and then moves on one
// second at every reading, so the first times out only after it, however fast
// or slow the machine.
TEST_F(UploadCommandTest, SecondUploadWhileTheFirstWaitsFailsAtOnce) {
  QTcpServer silent;  // accepts and never greets
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
  PointClientAt(silent.serverPort(), 1);
  bool secondRan = false;
  QObject::connect(&silent, &QTcpServer::newConnection, [&] {
    if (secondRan) return;
    EXPECT_TRUE(form.FtpClient1->Busy()) << "the first upload is waiting";
    form.UploadCatalog1->trigger();
    secondRan = true;
    EXPECT_EQ(errors, std::vector<QString>{"Cannot log in to 127.0.0.1: Client busy"});
    EXPECT_TRUE(form.FtpClient1->Busy()) << "the first upload is still waiting";
  });
  int readings = 0;
  const FtpClient::TimePoint start{};
  form.FtpClient1->SetClockForTesting(
      [&] { return secondRan ? start + std::chrono::seconds(++readings) : start; });
  form.UploadCatalog1->trigger();
  form.FtpClient1->SetClockForTesting({});
  EXPECT_TRUE(secondRan) << "the event loop turned while the client waited";
  EXPECT_EQ(messages, (std::vector<QString>{"Connect to the Net, then click OK",
                                            "Connect to the Net, then click OK"}));
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[1], "Cannot log in to 127.0.0.1: 426 Timeout");
  EXPECT_FALSE(form.FtpClient1->Busy());
}

}  // namespace
}  // namespace wareloom
