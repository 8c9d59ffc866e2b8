// The pictures shelfmate_screenshot takes, one file per window family:
// screenshot_main.cpp (main window, questions), screenshot_reports.cpp
// (report and card previews), screenshot_labels.cpp (the label dialog),
// screenshot_boxmap.cpp (the "Box Map" page), screenshot_find.cpp (the Find
// panel), screenshot_transfer.cpp (the import dialog), screenshot_loans.cpp
// (lent discs and the "Loans" page).
#pragma once

#include <QDir>
#include <QString>

class QPushButton;
class QWidget;
class TfrmReelbookMain;

namespace screenshot {

// Waits (at most 3 s) until the widget is on screen.
void WaitForExposure(QWidget& widget);
// Saves the widget as folder/name (PNG) and prints a line about it.
bool Save(QWidget& widget, const QDir& folder, const QString& name);

// Clicks `button`, answers a choice question on the way with its button
// `cardButton` (0: none is asked), saves the report preview that opens as
// `name` and closes it.
bool ShootPreview(QPushButton& button, int cardButton, const QDir& folder, const QString& name);

// Each gets the shown main window on a copy of the sample catalogue and
// leaves it as it found it.
bool ShootReports(TfrmReelbookMain& window, const QDir& folder);
bool ShootLabels(TfrmReelbookMain& window, const QDir& folder);
bool ShootBoxMap(TfrmReelbookMain& window, const QDir& folder);
bool ShootFind(TfrmReelbookMain& window, const QDir& folder);
bool ShootTransfer(TfrmReelbookMain& window, const QDir& folder);
// Lends discs of the catalogue (so it runs last).
bool ShootLoans(TfrmReelbookMain& window, const QDir& folder);

}  // namespace screenshot
