// The modal choice dialog.
//
// ChoiceDialog shows a caption, an optional system icon chosen by a letter,
// a message and a row of buttons made from a blank-separated list of labels,
// and returns one character for the button pressed: the letter after the
// "&" of its label, else the label's first letter, in upper case. Callers
// compare it with a constant ('O' for "OK").
#pragma once

#include <QColor>
#include <QDialog>
#include <QFont>
#include <QRect>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class QPushButton;

// Settings shared by every choice dialog of the process. The program never
// changes them from their start values.
struct TChoiceDialogSettings {
    QString pictureFile;                      // shown right of the message when it exists
    QString defaultCaption;                   // used when the caller's caption is blank
    std::optional<QFont> font;                // replaces the dialog's name and size
    QColor textColor = QColor(0, 0, 0);
    QColor windowColor = QColor(192, 192, 192);   // silver
    QColor buttonTextColor = QColor(0, 0, 0);
    bool beep = true;
    QRect screenArea;                         // null: the whole primary screen
    QString lastCaption;                      // the caption of the last dialog
};
TChoiceDialogSettings& ChoiceDialogSettings();

// At most this many buttons; further labels are dropped.
inline constexpr int kMaxChoiceButtons = 200;

// The labels of a button list: split at runs of blanks; "&OK" when empty.
QStringList SplitButtonLabels(const QString& buttonList);

// The message's lines: " CENTERTEXT" removed, every line break and every
// ";" starting a new line.
QStringList MessageLines(const QString& message);

// The result character for a label ("E&xit" -> 'X', "Cancel" -> 'C').
char ResultLetter(const QString& label);

// The dialog window. Pressing button n ends it with result n; the close
// command ends it with 2, as the platform's cancel result. Escape presses
// the "Cancel" or "Quit" button, or ends the dialog with no button.
class TDialogForm : public QDialog {
    Q_OBJECT
public:
    explicit TDialogForm(QWidget* parent = nullptr);

    const std::vector<QPushButton*>& Buttons() const { return FButtons; }
    QPushButton* AddButton(const QString& label);

    // The Enter key of an input line presses the first button; the key is
    // swallowed. Returns whether it was handled.
    bool HandleEnterKey(int key);

    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::vector<QPushButton*> FButtons;
};

// Shows the dialog modally and returns the result character, or ' ' when
// the dialog ended without a button. Texts are Unicode; the character is
// the result letter in the ANSI code page.
char ChoiceDialog(const QString& caption, const QString& iconLetter, const QString& message,
                  const QString& buttonList);
