#include "frmReelbookUnit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>

TfrmReelbookMain::TfrmReelbookMain(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmReelbookMain"));
    setWindowTitle(QStringLiteral("ShelfMate Helper"));
    QFont windowFont;
    windowFont.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                            QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
    windowFont.setPixelSize(11);
    setFont(windowFont);
    QPalette windowPalette = palette();
    windowPalette.setColor(QPalette::Window, windowPalette.color(QPalette::Button));
    setPalette(windowPalette);
    setAutoFillBackground(true);

    // The client area's size; centred on the desktop.
    resize(kClientWidth, kClientHeight);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->availableGeometry();
        move(desktop.left() + (desktop.width() - kClientWidth) / 2,
             desktop.top() + (desktop.height() - kClientHeight) / 2);
    }
    FormCreate();
}

TfrmReelbookMain::~TfrmReelbookMain() = default;

void TfrmReelbookMain::FormCreate() {
    boolExportAll = false;
}

void TfrmReelbookMain::FormShow() {}

void TfrmReelbookMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) FormShow();
}
