#include "tools/wareloom_cli/wareloom_cli.h"

#include <exception>

#include "app/command_boundary.h"
#include "catalog/build_local.h"
#include "catalog/line_list.h"
#include "engine/access/vestrel_dataset.h"
#include "products/product_table.h"
#include "publish/ftp_client.h"
#include "publish/upload_catalog.h"
#include "settings/password_vault.h"
#include "settings/settings_store.h"

namespace wareloom {
namespace {

constexpr char kUsage[] = "usage: wareloom-cli build\n       wareloom-cli upload [--port PORT]\n";

}  // namespace

int RunWareloomCli(const QStringList& args, QTextStream& out, QTextStream& err) {
  auto usage = [&] {
    err << kUsage;
    err.flush();
    return 2;
  };
  if (args.isEmpty()) return usage();
  const QString command = args[0];
  QString port;
  if (command == QLatin1String("build")) {
    if (args.size() != 1) return usage();
  } else if (command == QLatin1String("upload")) {
    if (args.size() == 3 && args[1] == QLatin1String("--port")) {
      port = args[2];
    } else if (args.size() != 1) {
      return usage();
    }
  } else {
    return usage();
  }

  auto print = [&](const QString& message) {
    out << message << '\n';
    out.flush();
  };
  try {
    if (command == QLatin1String("build")) {
      vestrel::TVestrelDataSet table;
      SetUpProductTable(table);
      LineList memo;
      SettingsStore store;
      BuildLocal(table, memo, store, print);
    } else {
      FtpClient client;
      if (!port.isEmpty()) {
        FtpClientSettings settings = client.Settings();
        settings.port = port.toStdString();
        client.SetSettings(settings);
      }
      SettingsStore store;
      PasswordVault vault;
      UploadFeedback feedback;
      feedback.inform = print;  // no question: cron has nobody to answer it
      UploadCatalog(client, store, vault, feedback);
    }
  } catch (const std::exception& error) {
    err << ExceptionMessage(error) << '\n';
    err.flush();
    return 1;
  }
  return 0;
}

}  // namespace wareloom
