// The main window on a real catalogue in a temporary folder, driven through
// its widgets offscreen: the fixture every window test shares.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalogue.h"
#include "data_control_errors.h"
#include "db_combo_box.h"
#include "db_edit.h"
#include "engine_fixture.h"
#include "frmReelbookControls.h"
#include "frmReelbookUnit.h"
#include "tzcommon.h"
#include "tzdialog.h"

namespace apptest {

using dataset::DataSetState;

struct Disc {
    const char* title;
    const char* genre;
    const char* location;
    bool deleted = false;
};

// A file's bytes as text; empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
    const std::vector<uint8_t> bytes = xbtest::ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

inline void Key(QWidget* target, int key, const QString& text = QString()) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
}

inline void Type(QWidget* target, const QString& text) {
    for (QChar c : text) Key(target, c.toUpper().unicode(), QString(c));
}

class MainWindowTest : public xbtest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        xb::SetErrorExceptions(true);
        xb::SetErrorTrap(true);
        ASSERT_EQ(chdir(dir_.Path().c_str()), 0);
        previous_ = xbqt::SetDataControlErrorHandler([this](const std::exception& e) { errors_.push_back(e.what()); });
        ChoiceDialogSettings().beep = false;
    }
    void TearDown() override {
        window_.reset();
        xbqt::SetDataControlErrorHandler(previous_);
        ChoiceDialogSettings() = TChoiceDialogSettings();
        EXPECT_TRUE(errors_.empty()) << errors_.front();
        ASSERT_EQ(chdir("/"), 0);
        EngineTest::TearDown();
    }

    // Writes the discs into "reelbook.dbf" with the commands, as an earlier
    // run of the program would have.
    static void WriteCatalogue(const std::vector<Disc>& discs) {
        shelfmate::Catalogue c;
        c.Load();
        for (const Disc& d : discs) {
            c.Table().Append();
            c.Title().SetAsString(d.title);
            c.Genre().SetAsString(d.genre);
            c.Location().SetAsString(d.location);
            c.Save();
            if (d.deleted) c.MarkForDeletion();
        }
    }

    TfrmReelbookMain& Open(const std::vector<Disc>& discs = {}) {
        if (!discs.empty()) WriteCatalogue(discs);
        window_ = std::make_unique<TfrmReelbookMain>();
        window_->show();
        window_->activateWindow();
        QApplication::processEvents();
        return *window_;
    }

    std::string Title() const { return window_->reelbookTITLE.AsString(); }
    QStringList Items(const QComboBox* box) const {
        QStringList items;
        for (int i = 0; i < box->count(); ++i) items.append(box->itemText(i));
        return items;
    }
    // Which of New Disk, Save, Cancel Changes and Mark for Deletion are enabled.
    std::string Buttons() const {
        std::string s;
        s += window_->btNew->isEnabled() ? 'N' : '-';
        s += window_->btSave->isEnabled() ? 'S' : '-';
        s += window_->btCancel->isEnabled() ? 'C' : '-';
        s += window_->btDelete->isEnabled() ? 'M' : '-';
        return s;
    }
    // Replaces an editor's text by typing, as the user would.
    static void Retype(QWidget* editor, const QString& text) {
        auto* line = qobject_cast<QLineEdit*>(editor);
        if (line == nullptr) line = qobject_cast<QComboBox*>(editor)->lineEdit();
        line->selectAll();
        Key(editor, Qt::Key_Backspace);
        Type(editor, text);
    }
    void AddDisc(const QString& title, const QString& genre) {
        window_->btNew->click();
        Type(window_->DBEdit1, title);
        Type(window_->DBComboBox1, genre);
        window_->btSave->click();
    }

    // Presses Mark for Deletion and answers its question with button `press`
    // (1 OK, 2 Cancel); returns the question's message.
    QString MarkForDeletion(int press) {
        QString message;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<TDialogForm*>(QApplication::activeModalWidget());
            if (dialog == nullptr) return;
            poll.stop();
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Delete Record"));
            if (auto* label = dialog->findChild<QLabel*>(QStringLiteral("Message"))) message = label->text();
            dialog->Buttons().at(static_cast<size_t>(press - 1))->click();
        });
        poll.start();
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [] {
            if (auto* dialog = qobject_cast<TDialogForm*>(QApplication::activeModalWidget())) {
                ADD_FAILURE() << "question left open";
                dialog->done(0);
            }
        });
        watchdog.start(5000);
        window_->btDelete->click();
        return message;
    }

    std::unique_ptr<TfrmReelbookMain> window_;
    std::vector<std::string> errors_;
    xbqt::DataControlErrorHandler previous_;
};

// Runs `action`, answering the first modal widget of type T that it opens
// with `answer` (which must close it); a widget left open after 5 s fails
// the test and is closed.
template <typename T>
void Answer(const std::function<void()>& action, const std::function<void(T&)>& answer) {
    bool answered = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* widget = qobject_cast<T*>(QApplication::activeModalWidget());
        if (widget == nullptr || answered) return;
        answered = true;
        poll.stop();
        answer(*widget);
    });
    poll.start();
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        if (auto* open = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            ADD_FAILURE() << "dialog left open: " << open->windowTitle().toStdString();
            open->done(0);
        }
    });
    watchdog.start(5000);
    action();
    EXPECT_TRUE(answered) << "no dialog of the expected kind appeared";
}

}  // namespace apptest
