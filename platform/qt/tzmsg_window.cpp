#include "tzmsg_window.h"

#include <QApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QScreen>
#include <algorithm>

#include "ansi_text.h"

namespace xbqt {

namespace {

// Room around the text: 15 pixels on every side.
constexpr int kTextMargin = 30;
// The back panel's raised bevel.
constexpr int kBevelWidth = 2;

QFont SystemFont() {
    QFont font;
    font.setFamilies({QStringLiteral("System"), QStringLiteral("DejaVu Sans"),
                      QStringLiteral("Sans Serif")});
    font.setPixelSize(11);
    font.setBold(true);
    return font;
}

// Windows need a widget application object; tools and tests without one
// keep the engine's invisible behaviour.
bool HaveWidgets() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

}  // namespace

TzMsgWindow::TzMsgWindow(QWidget* centreOver) : QWidget(nullptr), FCentreOver(centreOver) {
    setObjectName(QStringLiteral("TzMsg"));
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                   Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(255, 255, 0));
    setPalette(pal);
    setAutoFillBackground(true);

    FBackPanel = new QFrame(this);
    FBackPanel->setObjectName(QStringLiteral("BackPanel"));
    FBackPanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    FBackPanel->setLineWidth(kBevelWidth);

    // Inherits the window's font and colour; a single line, no inner bevel.
    FMessagePanel = new QLabel(this);
    FMessagePanel->setObjectName(QStringLiteral("MessagePanel"));
    FMessagePanel->setFrameStyle(QFrame::Box | QFrame::Plain);
    FMessagePanel->setLineWidth(1);
    FMessagePanel->setAlignment(Qt::AlignCenter);
    FMessagePanel->setTextFormat(Qt::PlainText);
    LayOutPanels();
}

void TzMsgWindow::LayOutPanels() {
    FBackPanel->setGeometry(rect());
    const int inset = FBackPanel->isHidden() ? 0 : kBevelWidth + 2;
    FMessagePanel->setGeometry(rect().adjusted(inset, inset, -inset, -inset));
}

void TzMsgWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayOutPanels();
}

void TzMsgWindow::CentreOnOwner() {
    QRect area;
    if (FCentreOver) {
        area = FCentreOver->frameGeometry();
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        area = screen->geometry();
    }
    if (area.isValid())
        move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
}

void TzMsgWindow::ShowMessage(const QString& caption, const QString& message) {
    const QFontMetrics metrics(font());
    int needWidth = metrics.horizontalAdvance(message) + kTextMargin;
    const int needHeight = metrics.height() + kTextMargin;
    const bool captioned = !caption.isEmpty();
    bool styleChanged = !FEverShown || captioned != FCaptioned;
    if (captioned) {
        // The title bar carries the caption, so the window is at least as
        // wide as the caption written in the caption bar's font.
        needWidth = std::max(needWidth, QFontMetrics(SystemFont()).horizontalAdvance(caption));
        if (windowTitle() != caption) setWindowTitle(caption);
    }
    if (captioned != FCaptioned || !FEverShown) {
        Qt::WindowFlags flags = Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus;
        flags |= captioned ? (Qt::CustomizeWindowHint | Qt::WindowTitleHint) : Qt::FramelessWindowHint;
        setWindowFlags(flags);   // hides the window; shown again below
        FBackPanel->setVisible(!captioned);
        FCaptioned = captioned;
    }
    if (styleChanged || width() < needWidth || height() < needHeight || !isVisible()) {
        if (styleChanged || width() < needWidth || height() < needHeight) {
            resize(needWidth, needHeight);
            CentreOnOwner();
        }
        show();
        FEverShown = true;
    }
    LayOutPanels();
    FMessagePanel->setText(message);
    FMessagePanel->repaint();
    // Long engine work runs on this thread: let the window paint now.
    QCoreApplication::processEvents();
}

namespace {

void ShowIn(std::unique_ptr<TzMsgWindow>& window, const std::string& caption,
            const std::string& message) {
    if (!window) window = std::make_unique<TzMsgWindow>(QApplication::activeWindow());
    window->ShowMessage(AnsiToQString(caption), AnsiToQString(message));
}

}  // namespace

// The window is made with the object so that it centres over the window
// that is active now, not over whatever is active when it first shows.
TQtTzMsg::TQtTzMsg() {
    if (HaveWidgets())
        FWindow = std::make_unique<TzMsgWindow>(QApplication::activeWindow());
}

TQtTzMsg::~TQtTzMsg() = default;

void TQtTzMsg::Display() {
    if (!HaveWidgets()) return;
    ShowIn(FWindow, FCaption, FMessage);
}

void TQtTzMsg::Conceal() {
    if (FWindow) FWindow->hide();
}

TQtTzProgress100::TQtTzProgress100(const std::string& caption) : xb::TTzProgress100(caption) {
    if (HaveWidgets())
        FWindow = std::make_unique<TzMsgWindow>(QApplication::activeWindow());
}
TQtTzProgress100::~TQtTzProgress100() = default;

void TQtTzProgress100::Display() {
    if (!HaveWidgets()) return;
    ShowIn(FWindow, FCaption, FMessage);
}

void TQtTzProgress100::Conceal() {
    if (FWindow) FWindow->hide();
}

void InstallQtMessageWindows() {
    xb::SetTzMsgFactory([] { return std::make_unique<TQtTzMsg>(); });
    xb::SetTzProgressFactory(
        [](const std::string& caption) { return std::make_unique<TQtTzProgress100>(caption); });
}

}  // namespace xbqt
