#include "tools/wareloom_cli/wareloom_cli.h"

#include <QDir>
#include <QFile>
#include <exception>
#include <optional>

#include "app/command_boundary.h"
#include "catalog/build_local.h"
#include "engine/access/vestrel_dataset.h"
#include "products/csv_export.h"
#include "products/csv_import.h"
#include "products/engine_error_words.h"
#include "products/product_table.h"
#include "publish/ftp_client.h"
#include "publish/host_key_check.h"
#include "publish/sftp_client.h"
#include "publish/upload_catalog.h"
#include "publish/upload_progress.h"
#include "settings/password_vault.h"
#include "settings/settings_keys.h"
#include "settings/settings_store.h"

namespace wareloom {
namespace {

constexpr char kUsage[] =
    "usage: wareloom-cli build [--style classic|modern]\n"
    "       wareloom-cli upload [--port PORT] [--trust-host-key SHA256:...]\n"
    "       wareloom-cli import FILE.csv\n"
    "       wareloom-cli export FILE.csv\n"
    "       wareloom-cli --help\n";

// import FILE.csv: the product window's Import without its dialog. The
// problems and the notes (fields no column fills, numbers rounded) go to
// `err`; nothing is written while there is a problem. The plan's texts have
// the file's control characters escaped, so none reaches the terminal.
int ImportCsv(const QString& file, QTextStream& out, QTextStream& err) {
  vestrel::TVestrelDataSet table;
  SetUpProductTable(table);
  const ImportPlan plan = PlanImportFile(table, QFile::encodeName(file).toStdString());
  for (const std::string& note : plan.notes) err << QString::fromStdString(note) << '\n';
  if (!plan.Ready()) {
    err << QString::fromStdString(plan.ProblemText()) << "Nothing was imported.\n";
    err.flush();
    return 1;
  }
  const ImportResult result = RunImport(table, plan, nullptr);
  out << result.appended << (result.appended == 1 ? " record" : " records") << " imported";
  // What the window's preview shows before the import.
  if (plan.roundedCount > 0)
    out << ", " << plan.roundedCount << (plan.roundedCount == 1 ? " number" : " numbers")
        << " rounded to the decimals of "
        << (plan.roundedCount == 1 ? "its field" : "their fields");
  out << '\n';
  out.flush();
  err.flush();
  return 0;
}

int ExportCsv(const QString& file, QTextStream& out) {
  vestrel::TVestrelDataSet table;
  SetUpProductTable(table);
  const int32_t records = ExportCsvFile(table, QFile::encodeName(file).toStdString());
  out << records << (records == 1 ? " record" : " records") << " exported to " << file << '\n';
  out.flush();
  return 0;
}

}  // namespace

int RunWareloomCli(const QStringList& args, QTextStream& out, QTextStream& err,
                   const QString& startFolder, bool terminal) {
  auto usage = [&] {
    err << kUsage;
    err.flush();
    return 2;
  };
  if (args.isEmpty()) return usage();
  const QString command = args[0];
  if (args.size() == 1 && (command == QLatin1String("--help") || command == QLatin1String("-h"))) {
    out << kUsage;
    out.flush();
    return 0;
  }
  UploadOptions options;
  std::optional<PageStyle> style;  // the setting's when not given
  if (command == QLatin1String("build")) {
    if (args.size() == 3 && args[1] == QLatin1String("--style") &&
        (args[2] == QLatin1String(keys::kPageStyleClassic) ||
         args[2] == QLatin1String(keys::kPageStyleModern))) {
      style = PageStyleNamed(args[2].toStdString());
    } else if (args.size() != 1) {
      return usage();
    }
  } else if (command == QLatin1String("import") || command == QLatin1String("export")) {
    if (args.size() != 2) return usage();
  } else if (command == QLatin1String("upload")) {
    for (qsizetype i = 1; i < args.size(); i += 2) {
      if (i + 1 >= args.size()) return usage();
      if (args[i] == QLatin1String("--port")) {
        options.port = args[i + 1].toStdString();
      } else if (args[i] == QLatin1String("--trust-host-key")) {
        options.trustHostKey = args[i + 1].toStdString();
        if (NormalFingerprint(options.trustHostKey).empty()) {
          err << "--trust-host-key takes a fingerprint as the refusal shows it: SHA256:...\n";
          err.flush();
          return 2;
        }
      } else {
        return usage();
      }
    }
  } else {
    return usage();
  }

  auto print = [&](const QString& message) {
    out << message << '\n';
    out.flush();
  };
  try {
    if (command == QLatin1String("import") || command == QLatin1String("export")) {
      // A relative name is the user's, from the folder the program was
      // started in (an installed program works in its data folder).
      const QString file =
          QDir(startFolder.isEmpty() ? QDir::currentPath() : startFolder).absoluteFilePath(args[1]);
      return command == QLatin1String("import") ? ImportCsv(file, out, err) : ExportCsv(file, out);
    } else if (command == QLatin1String("build")) {
      vestrel::TVestrelDataSet table;
      SetUpProductTable(table);
      SettingsStore store;
      BuildLocal(table, store, print, style);
    } else {
      FtpClient ftp;
      SftpClient sftp;
      SettingsStore store;
      PasswordVault vault;
      UploadFeedback feedback;
      // No questions: cron has nobody to answer them. An unknown host key is
      // refused with its fingerprint; an encrypted key is left to ssh-agent.
      bool progressShown = false;
      feedback.inform = [&](const QString& message) {
        if (progressShown) out << '\n';
        print(message);
      };
      // One line, written over, on a terminal only.
      if (terminal) {
        feedback.progress = [&](int64_t sent, int64_t total) {
          out << "\r" << QString::fromStdString(ProgressText(sent, total)) << "   ";
          out.flush();
          progressShown = true;
        };
      }
      try {
        UploadCatalog(UploadClients{ftp, sftp}, store, vault, feedback, options);
      } catch (...) {
        if (progressShown) {
          out << '\n';
          out.flush();
        }
        throw;
      }
    }
  } catch (const std::exception& error) {
    // In words the user can act on: no table yet, one held open elsewhere,
    // and for build more headings than fields.
    const std::string words =
        command == QLatin1String("build") ? BuildLocalInWords(error.what()) : InWords(error.what());
    err << MessageFromBytes(words) << '\n';
    err.flush();
    return 1;
  }
  return 0;
}

}  // namespace wareloom
