/*
 * Builds and runs the modal choice dialog. ChoiceDialog splits the button list, trims the caption
 * and breaks the message into lines, then measures them with the dialog font to fix the window's
 * size and place the message, the optional icon and picture and the button row by hand. It centres
 * the window on the screen area and runs it modally. Each button added through
 * TDialogForm::AddButton ends the dialog with its 1-based position, which ChoiceDialog maps back
 * to that button's result letter. Every dialog reads and writes one process-wide
 * TChoiceDialogSettings, whose lastCaption also decides whether a title bar is shown.
 */
#include "tzdialog.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <algorithm>

#include "ansi_text.h"

namespace {

// The icon's side in pixels; it is also the width (e) that the layout keeps for the icon column
// whenever the icon letter is known.
constexpr int kIconSize = 32;
// Width of the dialog frame on each side; the outer size of a window is
// its client size plus this frame (and the title bar for the height).
constexpr int kDialogFrame = 3;
// MessageLines removes only the first occurrence, ignoring case. The leading blank is part of the
// marker, so "Hello CENTERTEXT" becomes "Hello".
const QString kCentreText = QStringLiteral(" CENTERTEXT");

// Starts from a bold 11-pixel face, with the families tried in order. A configured font replaces
// the families and the size, taking the point size first and then the pixel size. Bold is turned
// off only when that font has no bold, italic, underline or strike-out, so any one style flag
// keeps the default bold.
QFont DialogFont() {
    QFont font;
    font.setFamilies({QStringLiteral("System"), QStringLiteral("DejaVu Sans"),
                      QStringLiteral("Sans Serif")});
    font.setPixelSize(11);
    font.setBold(true);
    const TChoiceDialogSettings& settings = ChoiceDialogSettings();
    if (settings.font) {
        const QFont& set = *settings.font;
        // A font given only a single family can have an empty family list; its one family is used
        // then.
        font.setFamilies(set.families().isEmpty() ? QStringList{set.family()} : set.families());
        if (set.pointSizeF() > 0)
            font.setPointSizeF(set.pointSizeF());
        else if (set.pixelSize() > 0)
            font.setPixelSize(set.pixelSize());
        if (!set.bold() && !set.italic() && !set.underline() && !set.strikeOut()) font.setBold(false);
    }
    return font;
}

// The icon letter's system icon, or none.
std::optional<QStyle::StandardPixmap> IconFor(QChar letter) {
    // Upper-casing makes 'h' and 'H' pick the same icon. Any other letter, including the null
    // QChar passed for an empty icon letter, gives no icon and keeps no room for one.
    switch (letter.toUpper().unicode()) {
        case '?': return QStyle::SP_MessageBoxQuestion;
        case '!': return QStyle::SP_MessageBoxWarning;
        case 'H': return QStyle::SP_MessageBoxCritical;
        case 'I': return QStyle::SP_MessageBoxInformation;
        case 'A': return QStyle::SP_TitleBarMenuButton;   // the application's icon
        default: return std::nullopt;
    }
}

// SP_TitleBarMenuButton is used here as the marker for the application's icon. The window icon
// wins when one is set, else the style's standard icon is used.
QIcon IconPicture(QStyle::StandardPixmap which, QStyle* style) {
    if (which == QStyle::SP_TitleBarMenuButton && !QApplication::windowIcon().isNull())
        return QApplication::windowIcon();
    return style->standardIcon(which);
}

// Switches the cursor to the arrow for the dialog's lifetime and restores
// the previous shape however the dialog ends.
class ArrowCursorScope {
public:
    // Override cursors stack, so each scope pushes one shape and its destructor pops exactly that
    // one. Copying is deleted so that no copy can pop a second time.
    ArrowCursorScope() { QApplication::setOverrideCursor(Qt::ArrowCursor); }
    ~ArrowCursorScope() { QApplication::restoreOverrideCursor(); }
    ArrowCursorScope(const ArrowCursorScope&) = delete;
    ArrowCursorScope& operator=(const ArrowCursorScope&) = delete;
};

// Without a primary screen a 640 by 480 area at the origin is used, so the sizing arithmetic
// always has a non-empty area.
QRect ScreenGeometry() {
    if (QScreen* screen = QGuiApplication::primaryScreen()) return screen->geometry();
    return QRect(0, 0, 640, 480);
}

}  // namespace

// A function-local static, made on first use and shared by every dialog; ChoiceDialog writes
// lastCaption into it on each call.
TChoiceDialogSettings& ChoiceDialogSettings() {
    static TChoiceDialogSettings settings;
    return settings;
}

QStringList SplitButtonLabels(const QString& buttonList) {
    // SkipEmptyParts drops the empty pieces left by runs of blanks and by leading or trailing
    // blanks, so " Yes  No " gives {"Yes", "No"}.
    QStringList labels = buttonList.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (labels.size() > kMaxChoiceButtons) labels = labels.mid(0, kMaxChoiceButtons);
    // An empty or all-blank list still yields one button, so every dialog has at least one.
    if (labels.isEmpty()) labels.append(QStringLiteral("&OK"));
    return labels;
}

QStringList MessageLines(const QString& message) {
    QString text = message;
    const qsizetype at = text.indexOf(kCentreText, 0, Qt::CaseInsensitive);
    if (at >= 0) text.remove(at, kCentreText.size());
    // The two-character pairs come before the single characters, so "a\r\nb" becomes "a;b" and not
    // "a;;b", while "a\n\nb" keeps its blank line as "a;;b".
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n\r|\n|\r"));
    text.replace(lineBreak, QStringLiteral(";"));
    // Since line breaks become ';', any ';' already in the text also starts a line, and an empty
    // message gives one empty line.
    return text.split(QLatin1Char(';'));
}

// Upper-cases first, so the letter comes out in upper case. Only the first '&' counts, so for
// "&&X" the result is '&'. The chosen QChar is then converted to the ANSI code page and its first
// byte is returned.
char ResultLetter(const QString& label) {
    const QString caption = label.toUpper();
    QChar letter(QLatin1Char(' '));
    const qsizetype amp = caption.indexOf(QLatin1Char('&'));
    if (amp >= 0) {
        // An "&" at the very end marks nothing: the result is a blank.
        if (amp + 1 < caption.size()) letter = caption.at(amp + 1);
    } else if (!caption.isEmpty()) {
        letter = caption.at(0);
    }
    return xbqt::QStringToAnsi(QString(letter)).front();
}

// The window is modal and has no size grip, because ChoiceDialog fixes its size and places every
// child by hand.
TDialogForm::TDialogForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("DialogForm"));
    setModal(true);
    setSizeGripEnabled(false);
}

QPushButton* TDialogForm::AddButton(const QString& label) {
    auto* button = new QPushButton(label, this);
    // The number is the button's 1-based position when it is added, so exec() returns n for
    // FButtons[n-1]. Because reject() also gives 2, closing the window reads as a press of the
    // second button when there is one.
    const int number = static_cast<int>(FButtons.size()) + 1;
    button->setObjectName(QStringLiteral("button%1").arg(number));
    connect(button, &QPushButton::clicked, this, [this, number] { done(number); });
    FButtons.push_back(button);
    return button;
}

// Other keys return false so that the caller passes them on. Enter counts as handled even when
// there are no buttons.
bool TDialogForm::HandleEnterKey(int key) {
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
    if (!FButtons.empty()) FButtons.front()->click();
    return true;
}

// The close command (the title bar, Alt+F4) gives the cancel result 2.
void TDialogForm::reject() { done(2); }

void TDialogForm::keyPressEvent(QKeyEvent* event) {
    // Escape answers as the button that says no: "Cancel", or "Quit" when
    // printing. Without one it closes the dialog with no button pressed (a
    // blank result). The close command's second button would be wrong for
    // Escape: "All" when printing.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        // The first matching button, from left to right, wins.
        for (QPushButton* button : FButtons) {
            // Removing '&' lets "&Cancel" and "Can&cel" both match.
            const QString label = button->text().remove(QLatin1Char('&'));
            if (label.compare(QLatin1String("Cancel"), Qt::CaseInsensitive) == 0 ||
                label.compare(QLatin1String("Quit"), Qt::CaseInsensitive) == 0) {
                button->click();
                return;
            }
        }
        // exec() then returns 0, which ChoiceDialog turns into ' '.
        done(0);
        return;
    }
    QDialog::keyPressEvent(event);
}

char ChoiceDialog(const QString& caption, const QString& iconLetter, const QString& message,
                  const QString& buttonList) {
    TChoiceDialogSettings& settings = ChoiceDialogSettings();

    // 1. Labels; the arrow cursor until the dialog is gone.
    const QStringList labels = SplitButtonLabels(buttonList);
    ArrowCursorScope arrow;

    // 2. Caption.
    QString title = caption;
    // Only leading blanks are stripped; trailing ones stay. A caption of blanks alone becomes
    // empty and takes defaultCaption.
    title.remove(0, static_cast<qsizetype>(
                        std::find_if(title.cbegin(), title.cend(),
                                     [](QChar c) { return c != QLatin1Char(' '); }) -
                        title.cbegin()));
    if (title.isEmpty()) title = settings.defaultCaption;
    // lastCaption decides the title bar and its height below. When defaultCaption is empty too,
    // the dialog has no title bar.
    settings.lastCaption = title;

    // 3. Message lines.
    const QStringList lines = MessageLines(message);

    // 4. The window.
    // Owned by the active window so that it stays above it; freed here
    // however the call ends, unless that window took it along already.
    QPointer<TDialogForm> dialogPointer = new TDialogForm(QApplication::activeWindow());
    // The destructor runs on every return. Declared after `arrow`, it is destroyed first, so the
    // dialog is gone before the cursor is restored. The QPointer reads null when the parent
    // already deleted the dialog, and deleting null does nothing.
    struct FreeDialog {
        QPointer<TDialogForm>& form;
        ~FreeDialog() { delete form.data(); }
    } freeDialog{dialogPointer};
    TDialogForm* dialog = dialogPointer.data();
    // CustomizeWindowHint turns off the default title-bar buttons; only the title is added back,
    // and only when there is a caption.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint;
    if (!settings.lastCaption.isEmpty()) flags |= Qt::WindowTitleHint;
    dialog->setWindowFlags(flags);
    dialog->setWindowTitle(title);
    dialog->setFont(DialogFont());
    QPalette palette = dialog->palette();
    palette.setColor(QPalette::Window, settings.windowColor);
    palette.setColor(QPalette::WindowText, settings.textColor);
    dialog->setPalette(palette);
    // Without the auto-filled background the Window colour would not be painted.
    dialog->setAutoFillBackground(true);

    // 5. Measure.
    const QRect area = settings.screenArea.isValid() ? settings.screenArea : ScreenGeometry();
    const QFontMetrics metrics(dialog->font());
    const QChar letter = iconLetter.isEmpty() ? QChar() : iconLetter.at(0);
    const std::optional<QStyle::StandardPixmap> icon = IconFor(letter);
    const int e = icon ? kIconSize : 0;
    int g = 0;
    for (const QString& line : lines)
        g = std::max(g, metrics.horizontalAdvance(QStringLiteral("  ") + line + QStringLiteral("  ")));
    g = std::min(g, area.width() - (e != 0 ? e + 30 : 20));
    const int h = static_cast<int>(lines.size()) * metrics.height();
    const int captionWidth = metrics.horizontalAdvance(title);
    std::vector<int> widths;
    int u = 0;
    for (const QString& label : labels) {
        // The label is measured with its '&' still in it, plus a "W" on each side.
        widths.push_back(metrics.horizontalAdvance(QStringLiteral("W") + label + QStringLiteral("W")));
        u = std::max(u, widths.back());
    }
    const int count = static_cast<int>(labels.size());
    // First tries a uniform row: every button as wide as the widest, with 10-pixel gaps. Three
    // buttons with u = 60 give 200, which is kept; u = 61 gives 203, so each button takes its own
    // width instead.
    int rowWidth = (u + 10) * count - 10;
    const bool ownWidths = rowWidth > 200;
    if (ownWidths) {
        rowWidth = 10 * (count - 1);
        for (int w : widths) rowWidth += w;
    }
    const int buttonHeight = metrics.height() + 10;   // one line of the labels, "Wg" included

    QPixmap picture;
    // The picture is loaded only when the file exists. A failed load leaves a null pixmap, and no
    // room is made for it.
    if (!settings.pictureFile.isEmpty() && QFileInfo::exists(settings.pictureFile))
        picture.load(settings.pictureFile);
    const bool havePicture = !picture.isNull();

    // 6. Size.
    int clientWidth = g;
    if (icon) clientWidth += e + 10;
    if (havePicture) clientWidth += (icon ? 20 : 10) + picture.width();
    clientWidth = std::max(clientWidth, captionWidth);
    const int outerExtraWidth = 2 * kDialogFrame;
    // The frame is added before comparing with the button row, then 20 pixels of margin. With g =
    // 300, no icon or picture, a caption 100 wide and a row 200 wide, the width is max(306, 200) +
    // 20 = 326.
    clientWidth = std::max(clientWidth + outerExtraWidth, rowWidth) + 20;
    if (clientWidth + outerExtraWidth > area.width()) clientWidth = area.width() - outerExtraWidth;
    int clientHeight = std::max(h, e);
    if (havePicture) clientHeight = std::max(clientHeight, picture.height());
    // The extra 30 pixels are three 10-pixel margins: above the message, between the content and
    // the buttons, and under the buttons.
    clientHeight += buttonHeight + 30;
    const int titleHeight =
        settings.lastCaption.isEmpty() ? 0 : dialog->style()->pixelMetric(QStyle::PM_TitleBarHeight);
    const int outerExtraHeight = 2 * kDialogFrame + titleHeight;
    // The height is clamped only when the area is the whole primary screen; a configured area is
    // not clamped.
    if (clientHeight + outerExtraHeight > area.height() && area == ScreenGeometry())
        clientHeight = area.height() - outerExtraHeight;
    dialog->setFixedSize(clientWidth, clientHeight);

    // 7. The message.
    auto* label = new QLabel(dialog);
    label->setObjectName(QStringLiteral("Message"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setText(lines.join(QLatin1Char('\n')));
    // The message is centred, but never closer to the left than 20 pixels past the icon column.
    // With a width of 326, g = 300 and no icon, (326 − 300) / 2 = 13, so it starts at 20.
    const int messageLeft = std::max(e + 20, (clientWidth - g) / 2);
    label->setGeometry(messageLeft, 10, g, h);

    // 8. The icon, level with the message's top; the picture at its right.
    if (icon) {
        auto* image = new QLabel(dialog);
        image->setObjectName(QStringLiteral("Icon"));
        image->setPixmap(IconPicture(*icon, dialog->style()).pixmap(kIconSize, kIconSize));
        image->setGeometry(10, 10, kIconSize, kIconSize);
    }
    if (havePicture) {
        auto* image = new QLabel(dialog);
        image->setObjectName(QStringLiteral("Picture"));
        image->setPixmap(picture);
        image->setGeometry(messageLeft + g + 10, 10, picture.width(), picture.height());
    }

    // 9. The buttons, left to right.
    int left = (clientWidth - rowWidth) / 2;
    const int top = clientHeight - buttonHeight - 10;
    for (int i = 0; i < count; ++i) {
        // Buttons are added in label order, so each one's result number matches its position.
        QPushButton* button = dialog->AddButton(labels[i]);
        QPalette buttonPalette = button->palette();
        buttonPalette.setColor(QPalette::ButtonText, settings.buttonTextColor);
        button->setPalette(buttonPalette);
        const int width = ownWidths ? widths[static_cast<std::size_t>(i)] : u;
        button->setGeometry(left, top, width, buttonHeight);
        left += width + 10;
    }
    if (!dialog->Buttons().empty()) dialog->Buttons().front()->setFocus();

    // 10. Centre on the screen area.
    dialog->move(area.left() + (area.width() - (clientWidth + outerExtraWidth)) / 2,
                 area.top() + (area.height() - (clientHeight + outerExtraHeight)) / 2);

    // 11. The sound; the platform has one beep for every icon.
    if (settings.beep) QApplication::beep();

    // 12. Modal; the n-th button's letter.
    const int result = dialog->exec();
    // A null pointer here means the dialog went with its parent during exec(); the result is then
    // a blank.
    if (dialogPointer.isNull()) return ' ';
    const auto& buttons = dialog->Buttons();
    // A 0 from Escape, or a 2 from the close command when there is only one button, falls outside
    // the range and gives ' '.
    if (result < 1 || result > static_cast<int>(buttons.size())) return ' ';
    return ResultLetter(buttons[static_cast<std::size_t>(result - 1)]->text());
}
