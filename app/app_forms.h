// The program's six windows, created once at start in a fixed order and
// destroyed together at the end. Commands only show, hide or close them.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "app/document_opener.h"
#include "app/memory_status.h"

namespace wareloom {

class TAboutBox;
class TCatMainForm;
class TColorPickerForm;
class THelpForm;
class TSetupForm;
class TcatdatForm;

struct FormOptions {
  MemoryStatusSource memorySource = ReadMemoryStatus;
  DocumentOpener documentOpener;  // empty: the shell
  // Told of each window right after it is created (tests follow the order).
  std::function<void(QWidget* window)> created;
};

struct AppForms {
  AppForms();
  ~AppForms();
  AppForms(AppForms&&) noexcept;
  AppForms& operator=(AppForms&&) noexcept;

  // Declared in creation order; destroyed in the reverse.
  std::unique_ptr<TCatMainForm> CatMainForm;
  std::unique_ptr<TSetupForm> SetupForm;
  std::unique_ptr<TColorPickerForm> ColorPickerForm;
  std::unique_ptr<TcatdatForm> catdatForm;
  std::unique_ptr<THelpForm> HelpForm;
  std::unique_ptr<TAboutBox> AboutBox;
};

// Creates the six windows (none is shown) and connects the main window's
// commands to the windows they show.
AppForms CreateForms(const FormOptions& options = {});

}  // namespace wareloom
