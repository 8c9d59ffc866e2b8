// The labels dialog over the main window, its list made by "Output List".
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

#include "dlgHomeServices.h"
#include "frmReelbookUnit.h"
#include "screenshot_shots.h"

namespace screenshot {

bool ShootLabels(TfrmReelbookMain& window, const QDir& folder) {
    bool saved = false;
    bool seen = false;
    // Polls every 20 ms for the labels dialog as the active modal widget; it is started before the
    // click so that it can fire while the dialog is up.
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<TdlgHomeServices*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        poll.stop();
        seen = true;
        WaitForExposure(*dialog);
        // The picture is taken after this first button's click, so it shows what the click
        // produced.
        dialog->BitBtn1->click();
        QCoreApplication::processEvents();
        saved = Save(*dialog, folder, QStringLiteral("labels-dialog.png"));
        dialog->BitBtn2->click();
    });
    poll.start();
    // Gives up on a dialog that never shows.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        if (auto* dialog = qobject_cast<TdlgHomeServices*>(QApplication::activeModalWidget())) dialog->reject();
    });
    watchdog.start(10000);
    window.btHomeServices->click();
    QCoreApplication::processEvents();
    // The result is only whether the picture was saved; this line tells a dialog that never opened
    // apart from a failed save.
    if (!seen) std::printf("FAILED the labels dialog did not open\n");
    return saved;
}

}  // namespace screenshot
