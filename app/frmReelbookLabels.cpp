// The main window's command for the sheets of number labels.
#include "data_control_errors.h"
#include "dlgHomeServices.h"
#include "frmReelbookUnit.h"

// "Prepare Labels for DVDs": the labels dialog, made when none exists and
// shown modally; it destroys itself when it closes.
void TfrmReelbookMain::btHomeServicesClick() {
    xbqt::RunDataAction([this] {
        if (dlgHomeServices == nullptr) dlgHomeServices = new TdlgHomeServices(*this);
    });
    if (dlgHomeServices != nullptr) dlgHomeServices->exec();
}
