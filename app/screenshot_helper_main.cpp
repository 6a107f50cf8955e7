// For scripts/screenshots: starts the program as main.cpp does, in the
// program folder and with the settings folder the script gave it, on the X
// display named by DISPLAY; puts a sample product table and sample settings
// there; then opens the windows the way their commands do and saves each as
// a PNG: the main window, the Setup dialog (on its "Web Page Setup" page),
// the colour picker, the product window, and the main window with the
// product window beside it as the screen shows them. Finally runs Build Local, so that catalog.htm
// is in the program folder for the browser.
//
//   screenshot_helper <program folder> <output folder>
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>
#include <string>
#include <vector>

#include "app/app_forms.h"
#include "app/command_boundary.h"
#include "app/engine_options.h"
#include "app/main_form.h"
#include "app/wareloom_application.h"
#include "dataset/dataset.h"
#include "engine/access/create_vestrel_dataset.h"
#include "engine/access/vestrel_dataset.h"
#include "engine/services/engine_start.h"
#include "products/catdat_form.h"
#include "settings/color_picker_form.h"
#include "settings/settings_keys.h"
#include "settings/settings_store.h"
#include "settings/setup_form.h"

namespace {

using wareloom::SettingsStore;
namespace keys = wareloom::keys;

void WriteSettings() {
  SettingsStore store;
  const std::vector<std::pair<const char*, const char*>> company = {
      {keys::kName, "Harbour Hardware"},
      {keys::kAddress, "12 Quay Street"},
      {keys::kCity, "Lunenburg"},
      {keys::kProv, "NS"},
      {keys::kPcode, "B0J 2C0"},
      {keys::kTel, "902-555-0142"},
      {keys::kEmail, "orders@harbour-hardware.example"}};
  for (const auto& [key, value] : company) store.WriteString(keys::kCompanyInfo, key, value);
  store.WriteString(keys::kWebPageSetup, keys::kPageTitle, "Harbour Hardware - Catalog");
  store.WriteString(keys::kWebPageSetup, keys::kPageColor, "White");
  store.WriteString(keys::kWebPageSetup, keys::kPageFontColor, "Navy");
  store.WriteString(keys::kWebPageSetup, keys::kPageHeading, "Tools and fittings for the trade");
  store.WriteString(keys::kWebPageSetup, keys::kPageParagraph,
                    "Prices include tax. Orders by telephone or e-mail are shipped the next "
                    "working day.");
  store.WriteString(keys::kTableSetup, keys::kTableHeadingFontColor, "White");
  store.WriteString(keys::kTableSetup, keys::kTableHeadingBkColor, "Teal");
  store.WriteString(keys::kTableSetup, keys::kTableCellFontColor, "Black");
  store.WriteString(keys::kTableSetup, keys::kTableCellBkColor, "Silver");
  store.WriteString(keys::kSiteSetup, keys::kRemoteAddress, "ftp.harbour-hardware.example");
  store.WriteString(keys::kSiteSetup, keys::kUserName, "shop");
  store.WriteString(keys::kSiteSetup, keys::kRemoteDirectory, "/www");
  store.WriteString(keys::kDatabase, keys::kField1, "Item");
  store.WriteString(keys::kDatabase, keys::kField2, "Size");
  store.WriteString(keys::kDatabase, keys::kField3, "Price");
  store.WriteInteger(keys::kDatabase, keys::kColumns, 3);
}

// catalog.dbf as Create New Database makes it, with a few products.
bool WriteTable() {
  vestrel::TVestrelDataSet table;
  table.SetDatabaseName(vestrel::kDefaultDirectory);
  table.SetTableName("catalog.dbf");
  vestrel::TCreateVestrelDataSet create;
  create.DBFTable = &table;
  create.CreateFields = {"ITEM;C;28;0", "SIZE;C;10;0", "PRICE;C;9;0"};
  create.DBFType = vestrel::TgsDBFTypes::DBaseIII;
  create.AutoOverwrite = true;
  if (!create.Execute()) return false;
  table.Open();
  const std::vector<std::vector<std::string>> products = {
      {"Claw hammer", "16 oz", "24.95"},       {"Finishing nails", "1 lb", "4.50"},
      {"Crosscut saw", "26 in", "38.00"},      {"Chisel set", "4 pcs", "52.75"},
      {"Brass hinges", "3 in", "7.20"},        {"Wood glue", "500 ml", "9.95"},
      {"Sandpaper assortment", "20", "11.40"}, {"Spirit level", "24 in", "29.00"},
      {"Caf\xE9 table bolts", "M8", "3.15"},   {"Tape measure", "25 ft", "14.99"},
  };
  for (const auto& p : products) {
    table.Append();
    for (int i = 0; i < 3; ++i) table.Fields()[i].SetAsString(p[static_cast<size_t>(i)]);
    table.Post();
  }
  table.Close();
  return true;
}

bool Save(const QPixmap& picture, const QString& folder, const char* name) {
  const QString path = QDir(folder).filePath(QString::fromLatin1(name));
  const bool saved = picture.save(path, "PNG");
  std::printf("%s %s\n", saved ? "wrote" : "FAILED", path.toLocal8Bit().constData());
  return saved;
}

void Settle() {
  for (int i = 0; i < 10; ++i) QApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: screenshot_helper <program folder> <output folder>\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "xcb");
  wareloom::WareloomApplication app(argc, argv);
  const QString programFolder = QString::fromLocal8Bit(argv[1]);
  const QString output = QString::fromLocal8Bit(argv[2]);
  if (!QDir::setCurrent(programFolder)) return 2;
  wareloom::StartEngineFromLocale(QDir(programFolder).absolutePath().toStdString() + "/",
                                  QLocale::system(), wareloom::WindowedProgramHooks(app));
  std::vector<QString> errors;
  wareloom::SetErrorMessageShower([&](const QString& m) { errors.push_back(m); });
  WriteSettings();
  if (!WriteTable()) {
    std::fprintf(stderr, "screenshot_helper: cannot create catalog.dbf\n");
    return 1;
  }

  bool ok = true;
  {
    wareloom::AppForms forms = wareloom::CreateForms();
    wareloom::TCatMainForm& main = *forms.CatMainForm;
    std::vector<QString> messages;
    main.SetMessageShower([&](const QString& m) { messages.push_back(m); });
    main.show();
    Settle();
    ok &= Save(main.grab(), output, "main-window.png");

    // The Setup dialog on its page of the page's texts and colours, and the
    // colour picker opened from it, each grabbed while it is open.
    wareloom::TSetupForm& setup = *forms.SetupForm;
    QTimer::singleShot(300, [&] {
      setup.PageControl1->setCurrentIndex(1);
      Settle();
      ok &= Save(setup.grab(), output, "setup-dialog.png");
      QTimer::singleShot(300, [&] {
        ok &= Save(forms.ColorPickerForm->grab(), output, "color-picker.png");
        forms.ColorPickerForm->reject();
      });
      setup.Button1Click();
      setup.BitBtn2Click();
    });
    main.Setup1->trigger();
    Settle();

    main.Catalog1->trigger();
    Settle();
    wareloom::TcatdatForm& products = *forms.catdatForm;
    products.Table1->First();
    products.Table1->Next();
    Settle();
    ok &= Save(products.grab(), output, "product-window.png");
    // The two windows as they stand on the screen: the product window
    // beside the main window, not over it.
    if (QScreen* screen = main.screen()) {
      const QRect both = main.frameGeometry().united(products.frameGeometry());
      ok &= Save(screen->grabWindow(0, both.x(), both.y(), both.width(), both.height()), output,
                 "main-and-products.png");
    }

    main.BuildLocal1->trigger();
    Settle();
    if (messages != std::vector<QString>{QStringLiteral("catalog.htm created")}) ok = false;
    products.Table1->Close();
  }
  for (const QString& e : errors) std::fprintf(stderr, "error: %s\n", e.toLocal8Bit().constData());
  vestrel::EngineStop();
  return ok && errors.empty() ? 0 : 1;
}
