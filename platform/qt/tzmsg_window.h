// The engine's message and progress windows painted with Qt widgets.
//
// The engine keeps the text (TTzMsg, TTzProgress100); these subclasses show
// it in a small yellow window that stays on top: without a caption a
// borderless window with a raised back panel, with a caption a dialog-framed
// window whose title bar carries it. InstallQtMessageWindows makes the engine
// create these instead of its invisible defaults.
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>

#include "tzmsg.h"

class QFrame;
class QLabel;

namespace xbqt {

class TzMsgWindow : public QWidget {
    Q_OBJECT
public:
    // centreOver: the window to centre on when first shown (the active one
    // when the message window was made); null centres on the screen.
    explicit TzMsgWindow(QWidget* centreOver);

    void ShowMessage(const QString& caption, const QString& message);
    QLabel* MessagePanel() const { return FMessagePanel; }
    QFrame* BackPanel() const { return FBackPanel; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void LayOutPanels();
    void CentreOnOwner();

    QPointer<QWidget> FCentreOver;
    QFrame* FBackPanel = nullptr;
    QLabel* FMessagePanel = nullptr;
    bool FCaptioned = false;
    bool FEverShown = false;
};

class TQtTzMsg : public xb::TTzMsg {
public:
    TQtTzMsg();
    ~TQtTzMsg() override;
    TzMsgWindow* Window() const { return FWindow.get(); }

protected:
    void Display() override;
    void Conceal() override;

private:
    std::unique_ptr<TzMsgWindow> FWindow;
};

class TQtTzProgress100 : public xb::TTzProgress100 {
public:
    explicit TQtTzProgress100(const std::string& caption);
    ~TQtTzProgress100() override;
    TzMsgWindow* Window() const { return FWindow.get(); }

protected:
    void Display() override;
    void Conceal() override;

private:
    std::unique_ptr<TzMsgWindow> FWindow;
};

// Sets the engine's message and progress window factories to the classes above.
void InstallQtMessageWindows();

}  // namespace xbqt
