// The Find panel on the sample catalogue: words found anywhere in the
// titles, the filters with discs marked for deletion, the text that matches
// nothing, and the main window after Enter took its grid to a disc.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

#include "findPanel.h"
#include "frmReelbookUnit.h"
#include "screenshot_shots.h"

namespace screenshot {

bool ShootFind(TfrmReelbookMain& window, const QDir& folder) {
    window.OpenFindPanel();
    TFindPanel& panel = *window.FindPanel;
    WaitForExposure(panel);
    panel.edFindText->setText(QStringLiteral("night"));
    QCoreApplication::processEvents();
    bool ok = Save(panel, folder, QStringLiteral("find-panel.png"));
    // Where the panel opens beside the main window, where the platform can
    // show the whole screen (not offscreen).
    if (QScreen* screen = window.screen()) {
        const QPixmap whole = screen->grabWindow(0);
        if (!whole.isNull()) {
            const QString path = folder.filePath(QStringLiteral("screen-find-panel.png"));
            std::printf("%s %s\n", whole.save(path, "PNG") ? "saved" : "FAILED", qPrintable(path));
        }
    }

    panel.edFindText->clear();
    panel.cbxFindBox->setCurrentIndex(panel.cbxFindBox->findText(QStringLiteral("B")));
    panel.cbxDeletedOnly->setChecked(true);
    QCoreApplication::processEvents();
    ok = Save(panel, folder, QStringLiteral("find-panel-filters.png")) && ok;
    panel.cbxDeletedOnly->setChecked(false);
    panel.cbxFindBox->setCurrentIndex(0);

    panel.edFindText->setText(QStringLiteral("godzilla"));
    QCoreApplication::processEvents();
    ok = Save(panel, folder, QStringLiteral("find-panel-no-match.png")) && ok;

    // Enter on the first of "future": the grid moves to that disc.
    panel.edFindText->setText(QStringLiteral("future"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(panel.edFindText, &enter);
    QCoreApplication::processEvents();
    ok = Save(window, folder, QStringLiteral("main-window-after-find.png")) && ok;
    panel.edFindText->clear();
    panel.close();
    QCoreApplication::processEvents();
    return ok;
}

}  // namespace screenshot
