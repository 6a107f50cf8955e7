#include "app/app_forms.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <vector>

#include "app/about_box.h"
#include "app/main_form.h"
#include "app/wallpaper.h"
#include "products/catdat_form.h"
#include "settings/setup_form.h"

namespace wareloom {
namespace {

struct Made {
  QString objectName;
  QString className;
  QString caption;
  bool visible;
};

TEST(CreateForms, MakesTheSixWindowsInOrderWithTheirClassesAndCaptions) {
  std::vector<Made> made;
  std::vector<QWidget*> windows;
  FormOptions options;
  options.created = [&](QWidget* w) {
    windows.push_back(w);
    made.push_back({w->objectName(), QString::fromLatin1(w->metaObject()->className()),
                    w->windowTitle(), w->isVisible()});
  };
  AppForms forms = CreateForms(options);

  const Made expected[] = {
      {"CatMainForm", "wareloom::TCatMainForm", "Wareloom", false},
      {"SetupForm", "wareloom::TSetupForm", "Wareloom Setup", false},
      {"ColorPickerForm", "wareloom::TColorPickerForm", "Color Picker", false},
      {"catdatForm", "wareloom::TcatdatForm", "Product Database", false},
      {"HelpForm", "wareloom::THelpForm", "Help on Database Creation", false},
      {"AboutBox", "wareloom::TAboutBox", "About Wareloom", false},
  };
  ASSERT_EQ(made.size(), std::size(expected));
  for (size_t i = 0; i < made.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(made[i].objectName, expected[i].objectName);
    EXPECT_EQ(made[i].className, expected[i].className);
    EXPECT_EQ(made[i].caption, expected[i].caption);
    EXPECT_FALSE(made[i].visible) << "a window shows itself at creation";
  }
  // Each is a window of its own, placed in the middle of the screen.
  const QPoint middle = QGuiApplication::primaryScreen()->availableGeometry().center();
  for (QWidget* w : windows) {
    EXPECT_TRUE(w->isWindow()) << w->objectName().toStdString();
    QPoint off = w->frameGeometry().center() - middle;
    EXPECT_LE(off.manhattanLength(), 2) << w->objectName().toStdString();
  }
}

TEST(CreateForms, TheMainWindowHoldsItsPanelBannerStepBoxesAndStatusBar) {
  AppForms forms = CreateForms();
  TCatMainForm& main = *forms.CatMainForm;
  main.show();

  // The client area below the menu bar, status bar included.
  EXPECT_EQ(main.width(), 559);
  EXPECT_EQ(main.height() - main.menuBar()->height(), 295);
  EXPECT_EQ(main.Wallpaper1->parentWidget(), main.Panel1);
  EXPECT_EQ(main.Wallpaper1->size(), main.Panel1->size()) << "the wallpaper fills its panel";
  EXPECT_EQ(main.Panel1->height() + main.StatusBar1->height(), 295);

  EXPECT_EQ(main.Image1->size(), QSize(497, 49));
  EXPECT_EQ(main.Image1->pixmap().size(), QSize(497, 49));
  EXPECT_FALSE(main.Wallpaper1->Wallpaper().isNull());

  const std::pair<QCheckBox*, const char*> steps[] = {
      {main.CheckBox1, "Build a product database locally"},
      {main.CheckBox2, "Design your Online Catalog"},
      {main.CheckBox3, "Preview your Catalog"},
      {main.CheckBox4, "Publish it on your Web site"},
  };
  int lastTop = main.Image1->geometry().bottom();
  for (auto [box, text] : steps) {
    EXPECT_EQ(box->text(), QString::fromLatin1(text));
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(box->isVisible());
    EXPECT_GT(box->y(), lastTop) << "one under the other, below the banner";
    lastTop = box->y();
  }
  EXPECT_TRUE(main.StatusBar1->currentMessage().isEmpty());
  main.hide();
}

}  // namespace
}  // namespace wareloom
