// The main window between runs and at its close: its place and size and
// the grid's column widths kept in the user's settings, and the question
// about a change still being typed when the window closes.
#include <QCloseEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QVariant>
#include <utility>

#include "db_combo_box.h"
#include "db_edit.h"
#include "frmReelbookUnit.h"
#include "program.h"
#include "tz_grid.h"

namespace {

const QString kGeometryKey = QStringLiteral("MainWindow/Geometry");
const QString kColumnWidthsKey = QStringLiteral("MainWindow/ColumnWidths");

// A kept width is taken only when it is a plain number a screen can show;
// anything else in the file leaves the column as it is.
constexpr int kMinColumnWidth = 8;
constexpr int kMaxColumnWidth = 10000;

QSettings WindowSettings() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope,
                     QLatin1String(TfrmReelbookMain::kSettingsOrganization),
                     QLatin1String(TfrmReelbookMain::kSettingsApplication));
}

}  // namespace

void TfrmReelbookMain::RestoreWindowState() {
    QSettings settings = WindowSettings();
    // A damaged or foreign value is refused by Qt: the window keeps its
    // drawn size, centred. Qt also brings a place from a screen that is
    // gone back onto one that is there.
    restoreGeometry(settings.value(kGeometryKey).toByteArray());
    const QVariantList widths = settings.value(kColumnWidthsKey).toList();
    if (widths.size() != VideoNameGrid->ColumnCount()) return;
    for (int column = 0; column < VideoNameGrid->ColumnCount(); ++column) {
        bool number = false;
        const int width = widths.at(column).toInt(&number);
        if (number && width >= kMinColumnWidth && width <= kMaxColumnWidth) VideoNameGrid->SetColumnWidth(column, width);
    }
}

void TfrmReelbookMain::SaveWindowState() {
    QSettings settings = WindowSettings();
    settings.setValue(kGeometryKey, saveGeometry());
    QVariantList widths;
    for (int column = 0; column < VideoNameGrid->ColumnCount(); ++column)
        widths.append(VideoNameGrid->Column(column).Width);
    settings.setValue(kColumnWidthsKey, widths);
    settings.sync();
}

void TfrmReelbookMain::closeEvent(QCloseEvent* event) {
    if (!ResolvePendingChange()) {
        event->ignore();
        return;
    }
    SaveWindowState();
    QWidget::closeEvent(event);
}

bool TfrmReelbookMain::ResolvePendingChange() {
    const dataset::DataSetState state = dsreelbook.State();
    if (state != dataset::DataSetState::Edit && state != dataset::DataSetState::Insert) return true;
    const QString title = DBEdit1->text();
    QMessageBox question(QMessageBox::Question, windowTitle(),
                         title.isEmpty() ? QStringLiteral("Save changes to this disc?")
                                         : QStringLiteral("Save changes to '%1'?").arg(title),
                         QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    question.setDefaultButton(QMessageBox::Save);
    question.setEscapeButton(QMessageBox::Cancel);
    switch (question.exec()) {
        case QMessageBox::Save: {
            // The Save button's own rule: a disc is saved with all three
            // texts. Refused, the window stays open on the empty editor.
            UpdateButtons();
            if (!btSave->isEnabled()) {
                QMessageBox::warning(this, windowTitle(),
                                     QStringLiteral("The disc cannot be saved without a title, a genre and a "
                                                    "location."));
                const std::pair<QWidget*, QString> editors[] = {
                    {DBEdit1, DBEdit1->text()}, {DBComboBox1, DBComboBox1->currentText()}, {DBEdit3, DBEdit3->text()}};
                for (const auto& [editor, text] : editors) {
                    if (!text.isEmpty()) continue;
                    editor->setFocus(Qt::OtherFocusReason);
                    break;
                }
                return false;
            }
            // A post the table refuses is shown, and the window stays.
            const bool saved = app::RunCommand([this] { catalogue.Save(); });
            UpdateButtons();
            BoxMapFollowCatalogue();
            return saved;
        }
        case QMessageBox::Discard:
            Run([this] { catalogue.CancelChanges(); });
            UpdateButtons();
            return true;
        default:
            return false;
    }
}
