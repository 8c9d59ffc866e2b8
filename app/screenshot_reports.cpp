// The preview windows of both list reports and both organizer cards on the
// sample catalogue, each saved once it shows and then closed.
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <functional>

#include "frmReelbookUnit.h"
#include "report_preview.h"
#include "screenshot_shots.h"
#include "tzdialog.h"

namespace screenshot {

// Clicks `button`, answers the card question with `cardButton` (0: none is
// asked), saves the preview as `name` and closes it.
bool ShootPreview(QPushButton& button, int cardButton, const QDir& folder, const QString& name) {
    bool saved = false;
    bool seen = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* question = qobject_cast<TDialogForm*>(QApplication::activeModalWidget())) {
            if (cardButton > 0 && static_cast<int>(question->Buttons().size()) >= cardButton)
                question->Buttons()[static_cast<size_t>(cardButton - 1)]->click();
            return;
        }
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* preview = qobject_cast<xbqt::ReportPreview*>(widget);
            if (preview == nullptr || !preview->isVisible() || seen) continue;
            seen = true;
            poll.stop();
            WaitForExposure(*preview);
            saved = Save(*preview, folder, name);
            preview->close();
        }
    });
    poll.start();
    // Gives up on a preview that never shows.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* preview = qobject_cast<xbqt::ReportPreview*>(widget)) preview->close();
    });
    watchdog.start(20000);
    button.click();
    QCoreApplication::processEvents();
    if (!seen) std::printf("FAILED no preview for %s\n", qPrintable(name));
    return saved;
}

bool ShootReports(TfrmReelbookMain& window, const QDir& folder) {
    bool ok = ShootPreview(*window.btAlphaPreview, 0, folder, QStringLiteral("preview-alphabetical-list.png"));
    ok = ShootPreview(*window.btPreview, 0, folder, QStringLiteral("preview-location-list.png")) && ok;
    const int box = window.cboBoxNo->currentIndex();
    if (window.cboBoxNo->count() > 0) window.cboBoxNo->setCurrentIndex(0);
    ok = ShootPreview(*window.btPreviewCard, 1, folder, QStringLiteral("preview-card-romdex80.png")) && ok;
    ok = ShootPreview(*window.btPreviewCard, 2, folder, QStringLiteral("preview-card-80s.png")) && ok;
    window.cboBoxNo->setCurrentIndex(box);
    return ok;
}

}  // namespace screenshot
