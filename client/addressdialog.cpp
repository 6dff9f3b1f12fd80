/*
 * Shows a modal TEthDriversForm, made anew on the stack each call.
 */
#include "addressdialog.h"

#include "ethdriversform.h"

namespace korvane {

void TAddressDialog::ShowAddresses(QWidget* parent) {
  TEthDriversForm form(parent);
  form.exec();
}

}  // namespace korvane
