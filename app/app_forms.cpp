#include "app/app_forms.h"

#include "app/about_box.h"
#include "app/command_boundary.h"
#include "app/main_form.h"
#include "engine/access/vestrel_dataset.h"
#include "products/catdat_form.h"
#include "settings/color_picker_form.h"
#include "settings/help_form.h"
#include "settings/setup_form.h"

namespace wareloom {

AppForms::AppForms() = default;
AppForms::~AppForms() = default;
AppForms::AppForms(AppForms&&) noexcept = default;
AppForms& AppForms::operator=(AppForms&&) noexcept = default;

AppForms CreateForms(const FormOptions& options) {
  AppForms forms;
  auto made = [&](QWidget* window) {
    if (options.created) options.created(window);
  };
  forms.CatMainForm = std::make_unique<TCatMainForm>();
  made(forms.CatMainForm.get());
  // The Setup dialog stays above the main window; the picker and the help
  // window are its children, so they stay above it and the help window takes
  // input while the modal dialog is open.
  forms.SetupForm = std::make_unique<TSetupForm>(forms.CatMainForm.get());
  made(forms.SetupForm.get());
  forms.ColorPickerForm = std::make_unique<TColorPickerForm>(forms.SetupForm.get());
  made(forms.ColorPickerForm.get());
  // The product window stays above the main window and opens beside it; its
  // errors are shown as the application shows errors.
  forms.catdatForm = std::make_unique<TcatdatForm>(forms.CatMainForm.get());
  made(forms.catdatForm.get());
  DataPrompts productPrompts;
  productPrompts.showError = [](QWidget*, const QString& text) { ShowErrorMessage(text); };
  forms.catdatForm->SetPrompts(productPrompts);
  forms.HelpForm = std::make_unique<THelpForm>(forms.SetupForm.get());
  made(forms.HelpForm.get());
  forms.AboutBox = std::make_unique<TAboutBox>(options.memorySource);
  made(forms.AboutBox.get());

  forms.CatMainForm->SetWindows(forms.SetupForm.get(), forms.catdatForm.get(),
                                forms.AboutBox.get());
  forms.CatMainForm->SetDocumentOpener(options.documentOpener);
  forms.SetupForm->SetWindows(forms.ColorPickerForm.get(), forms.HelpForm.get());
  forms.SetupForm->SetProductDataSet(forms.catdatForm->Table1);
  return forms;
}

}  // namespace wareloom
