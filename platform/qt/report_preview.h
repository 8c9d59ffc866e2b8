// Showing and printing a banded report: the preview window, the progress
// window while a report is laid out, and the report's Preview and Print.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "report.h"

class QLabel;
class QPrinter;
class QScrollArea;
class QToolButton;

namespace xbqt {

// Asked by the preview's Print command: 'C' prints the page shown, 'Q'
// nothing, any other letter every page. The program sets its own question
// (its choice dialog captioned "Print Document" asking "Print Current page
// or All?" with the buttons "Current All Quit"); without one every page is
// printed.
using PrintChoiceQuestion = std::function<char()>;
void SetPrintChoiceQuestion(PrintChoiceQuestion question);

// When set, Print and the preview's Print command write this PDF file
// instead of going to a printer (for shelfmate-cli and for checks without a
// printer); empty: the printer of the report's settings.
void SetPrintToFile(const QString& pdfFile);
QString PrintToFile();
// A printer for the report: the PDF file above when set, else the printer
// of its printer settings; configured for its page.
std::unique_ptr<QPrinter> MakeReportPrinter(const report::TQuickRep& report);

// Lays the report out with a progress window that can cancel. Empty when
// cancelled; errors of the layout pass on.
std::vector<report::Page> PrepareWithProgress(report::TQuickRep& report, QWidget* parent = nullptr);

// A window with the report's pages: opens maximised with the whole page in
// view, steps through the pages, prints.
class ReportPreview : public QWidget {
    Q_OBJECT
public:
    ReportPreview(report::TQuickRep& report, std::vector<report::Page> pages, QWidget* parent = nullptr);

    int PageCount() const { return static_cast<int>(FPages.size()); }
    int CurrentPage() const { return FCurrent; }   // from 0
    void ShowPage(int index);
    // The Print command onto a configured printer: asks which pages, then
    // prints them. Returns the number of pages printed.
    int PrintTo(QPrinter& printer);
    // Preview images of the page shown (for the window and for checks).
    QImage RenderPage(int index, int width, int height) const;

signals:
    void Closed();

public slots:
    void First() { ShowPage(0); }
    void Prior() { ShowPage(FCurrent - 1); }
    void Next() { ShowPage(FCurrent + 1); }
    void Last() { ShowPage(PageCount() - 1); }
    void Print();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void UpdateView();

    report::TQuickRep& FReport;
    std::vector<report::Page> FPages;
    int FCurrent = 0;
    QLabel* FPageView = nullptr;
    QLabel* FPageNumber = nullptr;
    QToolButton* FFirst = nullptr;
    QToolButton* FPrior = nullptr;
    QToolButton* FNext = nullptr;
    QToolButton* FLast = nullptr;
};

// The report's Preview: builds every page (with the progress window),
// shows them and returns when the window is closed. Does nothing while a
// preview of the same report is open. A failure or a cancel while building
// closes the preview without a message; returns false then.
bool Preview(report::TQuickRep& report, QWidget* parent = nullptr);

// The report's Print: to the printer of its printer settings, page by page.
// Failures pass on as exceptions, a printer that cannot start too. Returns
// false when cancelled.
bool Print(report::TQuickRep& report);

}  // namespace xbqt
