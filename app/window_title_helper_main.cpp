// For the window tests: creates the program's six windows, as the program
// does, on the X display named by DISPLAY, and prints the title that the X
// server holds for each (_NET_WM_NAME, what the desktop shows), one line per
// window in the order of creation. Exit 2 when there is no X display.
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QStandardPaths>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/about_box.h"
#include "app/app_forms.h"
#include "app/command_boundary.h"
#include "app/main_form.h"
#include "app/wareloom_application.h"
#include "products/catdat_form.h"
#include "settings/color_picker_form.h"
#include "settings/help_form.h"
#include "settings/setup_form.h"

namespace {

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  const xcb_intern_atom_cookie_t cookie =
      xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
      xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The window's _NET_WM_NAME as the server holds it. The request is answered
// after every request the program sent before it, the title included.
std::string TitleOf(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name,
                    xcb_atom_t utf8) {
  const xcb_get_property_cookie_t cookie =
      xcb_get_property(connection, 0, window, name, utf8, 0, 4096);
  std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
      xcb_get_property_reply(connection, cookie, nullptr), &std::free);
  if (!reply) return "(no reply)";
  return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                     static_cast<size_t>(xcb_get_property_value_length(reply.get())));
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "xcb");
  QStandardPaths::setTestModeEnabled(true);
  wareloom::WareloomApplication app(argc, argv);
  auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>();
  if (!x11) return 2;
  xcb_connection_t* connection = x11->connection();

  // There is no product table here: the product window's open error goes to
  // standard error instead of a message box that would wait for a click.
  wareloom::SetErrorMessageShower(
      [](const QString& m) { std::fprintf(stderr, "%s\n", m.toLocal8Bit().constData()); });
  wareloom::AppForms forms = wareloom::CreateForms();
  const std::vector<QWidget*> windows = {
      forms.CatMainForm.get(), forms.SetupForm.get(), forms.ColorPickerForm.get(),
      forms.catdatForm.get(),  forms.HelpForm.get(),  forms.AboutBox.get(),
  };
  const xcb_atom_t name = Atom(connection, "_NET_WM_NAME");
  const xcb_atom_t utf8 = Atom(connection, "UTF8_STRING");
  for (QWidget* window : windows) {
    window->show();
    QCoreApplication::processEvents();
    const std::string title =
        TitleOf(connection, static_cast<xcb_window_t>(window->winId()), name, utf8);
    std::printf("%s\n", title.c_str());
  }
  std::fflush(stdout);
  return 0;
}
