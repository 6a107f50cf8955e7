#include "publish/upload_catalog.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTcpServer>
#include <QTemporaryDir>

#include "publish/ftp_client.h"
#include "settings/password_vault.h"
#include "settings/settings_keys.h"
#include "settings/settings_store.h"

namespace wareloom {
namespace {

// Thrown by the prompt: the upload got past its settings and would connect.
struct Prompted {};

// The opt-in choices as the upload reads them from the store. A value that is
// neither on nor off refuses the upload before the prompt, before any
// connection, naming the setting and its value; a missing one is off.
TEST(UploadCatalog, OptInChoicesThatAreNeitherOnNorOffRefuseTheUploadBeforeConnecting) {
  struct Case {
    const char* key;
    const char* stored;  // nullptr: not in the store
    bool refused;
    bool on;
  };
  const Case cases[] = {
      {keys::kUseTls, "y", true, false},           {keys::kUseTls, "enabled", true, false},
      {keys::kUseTls, "2", true, false},           {keys::kPassiveMode, "y", true, false},
      {keys::kPassiveMode, " 1", true, false},     {keys::kUseTls, nullptr, false, false},
      {keys::kUseTls, "0", false, false},          {keys::kUseTls, "1", false, true},
      {keys::kPassiveMode, nullptr, false, false}, {keys::kPassiveMode, "Yes", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = " + (c.stored ? c.stored : "(missing)"));
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    SettingsStore store(config.path());
    PasswordVault vault(config.filePath("vault.key"), config.filePath("no-machine-id"));
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    store.WriteString(keys::kSiteSetup, keys::kRemoteAddress, "127.0.0.1");
    store.WriteString(keys::kSiteSetup, keys::kUserName, "shop");
    vault.WriteRemotePassword(store, "s3cret-Pw");
    if (c.stored != nullptr) store.WriteString(keys::kSiteSetup, c.key, c.stored);

    FtpClient client;
    FtpClientSettings fixed = client.Settings();
    fixed.port = std::to_string(server.serverPort());
    client.SetSettings(fixed);
    bool prompted = false;
    UploadFeedback feedback;
    feedback.prompt = [&](const QString&) {
      prompted = true;
      throw Prompted();
    };
    QString message;
    try {
      UploadCatalog(client, store, vault, feedback);
    } catch (const EUploadError& e) {
      message = e.Message();
    } catch (const Prompted&) {
    }
    QCoreApplication::processEvents();
    if (c.refused) {
      EXPECT_EQ(message, QStringLiteral("The Site Setup setting \"") + c.key + "\" holds \"" +
                             c.stored +
                             "\", which is neither on nor off, so nothing was sent: tick or "
                             "clear it in Setup and save.");
      EXPECT_FALSE(prompted);
      EXPECT_FALSE(server.hasPendingConnections()) << "no connection was opened";
    } else {
      EXPECT_TRUE(prompted) << message.toStdString();
      const FtpClientSettings& used = client.Settings();
      EXPECT_EQ(c.key == keys::kUseTls ? used.useTls : used.passiveMode, c.on);
    }
  }
}

// A protocol or port that the upload does not recognise refuses it before
// anything is asked or sent; a stored port is used.
TEST(UploadCatalog, ProtocolAndPortAreReadBeforeConnecting) {
  struct Case {
    const char* protocol;
    const char* useTls;
    const char* port;
    const char* refusal;  // nullptr: the upload goes on
    bool tls;
  };
  const Case cases[] = {
      {"scp", "", "",
       "The Site Setup setting \"protocol\" holds \"scp\", which is none of ftp, ftps and sftp, "
       "so nothing was sent: choose the protocol in Setup and save.",
       false},
      {"", "", "21a",
       "The Site Setup setting \"port\" holds \"21a\", which is not a port number from 1 to "
       "65535, so nothing was sent: correct it in Setup and save.",
       false},
      {"ftp", "1", "", nullptr, true},
      {"FTPS", "", "", nullptr, true},
      {"ftp", "", "", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.protocol) + "/" + c.useTls + "/" + c.port);
    QTemporaryDir config;
    SettingsStore store(config.path());
    PasswordVault vault(config.filePath("vault.key"), config.filePath("no-machine-id"));
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    store.WriteString(keys::kSiteSetup, keys::kRemoteAddress, "127.0.0.1");
    store.WriteString(keys::kSiteSetup, keys::kUserName, "shop");
    store.WriteString(keys::kSiteSetup, keys::kProtocol, c.protocol);
    store.WriteString(keys::kSiteSetup, keys::kUseTls, c.useTls);
    store.WriteString(keys::kSiteSetup, keys::kPort,
                      *c.port ? QString(c.port) : QString::number(server.serverPort()));
    vault.WriteRemotePassword(store, "s3cret-Pw");
    FtpClient client;
    bool prompted = false;
    UploadFeedback feedback;
    feedback.prompt = [&](const QString&) {
      prompted = true;
      throw Prompted();
    };
    QString message;
    try {
      UploadCatalog(client, store, vault, feedback);
    } catch (const EUploadError& e) {
      message = e.Message();
    } catch (const Prompted&) {
    }
    if (c.refusal != nullptr) {
      EXPECT_EQ(message, c.refusal);
      EXPECT_FALSE(prompted);
    } else {
      EXPECT_TRUE(prompted) << message.toStdString();
      EXPECT_EQ(client.Settings().useTls, c.tls);
      EXPECT_EQ(client.Settings().port, std::to_string(server.serverPort()));
    }
  }
}

}  // namespace
}  // namespace wareloom
