// Showing a banded report: the preview window and the report's Preview.
//
// The window opens on the first page as soon as that page is counted; the
// rest of the report is counted while the window shows ("Page 1 of 40..."),
// and each page is laid out and painted when it is shown, printed or saved
// (report/paged_report.h), so a long list opens at once and the memory it
// takes does not grow with its pages. While the count reads the report's
// rows, the other windows take no input: nothing may move the rows under it.
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "paged_report.h"
#include "report.h"
#include "report_painter.h"

class QLabel;
class QPagedPaintDevice;
class QPrinter;
class QSpinBox;
class QToolButton;

namespace xbqt {

// Asked by the preview's Print command: 'C' prints the page shown, 'Q'
// nothing, any other letter every page. The program sets its own question
// (its choice dialog captioned "Print Document" asking "Print Current page
// or All?" with the buttons "Current All Quit"); without one every page is
// printed.
using PrintChoiceQuestion = std::function<char()>;
void SetPrintChoiceQuestion(PrintChoiceQuestion question);

class ReportPreview : public QWidget {
    Q_OBJECT
public:
    // `documentName` names the default PDF file ("<name>.pdf").
    explicit ReportPreview(report::TQuickRep& report, const QString& documentName = QStringLiteral("Report"),
                           QWidget* parent = nullptr);
    ~ReportPreview() override;

    // Runs the report's start and counts its first page. False when the
    // report cancels itself; its errors pass on. The rest is counted while
    // the window shows, or at once by CountAll.
    bool Open();
    // False when the count failed (the window is closing then).
    bool CountAll();
    bool Counted() const { return FPages.Counted(); }
    // True once counting failed or was stopped by the report; the window
    // closes itself then.
    bool Failed() const { return FFailed; }

    int PageCount() const { return FPages.PageCount(); }   // counted so far
    int CurrentPage() const { return FCurrent; }            // from 0
    // Shows a page; one not yet counted waits for the count.
    void ShowPage(int index);
    // The page as the window shows it, the whole page within width x height.
    QImage RenderPage(int index, int width, int height);

    // The Print command onto a configured printer: asks which pages, then
    // prints them. Returns the number of pages printed. Raises when the
    // printer fails.
    int PrintTo(QPrinter& printer);
    // Every page into a PDF file (through a temporary file). Raises when
    // the file cannot be written.
    void SavePdf(const QString& file);

signals:
    void Closed();

public slots:
    void First() { ShowPage(0); }
    void Prior() { ShowPage(FCurrent - 1); }
    void Next() { ShowPage(FCurrent + 1); }
    void Last();
    // Asks which pages, then where they go (the print dialog where no
    // printer is installed); a failure is shown in a message.
    void Print();
    // Asks for a file name and writes every page there as PDF.
    void SaveAsPdf();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    class OtherWindowsBlocked;

    // Counts `rows` at a time while `goOn` says so and rows are left. False
    // when the count failed or the report stopped it (the window goes then).
    bool CountWhile(int rows, const std::function<bool()>& goOn);
    void CountStep();
    void StopCounting();
    // The window's bar and page view, made before it first shows.
    void BuildControls();
    // Counting stopped by an error or by the report: the window goes.
    void CountFailed();
    const report::Page& LaidOut(int index);
    // Which pages the Print command prints, as the print question answers;
    // empty for none.
    std::optional<std::pair<int, int>> AskPages();
    // Pages first..last onto a device; false when it would not start.
    bool PaintPages(QPagedPaintDevice& device, int first, int last);
    void UpdateView();
    void UpdateCount();

    report::PagedReport FPages;
    QString FDocumentName;
    QtTextMeasurer FMeasurer;
    std::optional<std::pair<int, report::Page>> FShown;   // the last page laid out
    int FCurrent = 0;
    bool FFailed = false;
    int FCounting = 0;                 // the count's timer while it runs
    std::unique_ptr<OtherWindowsBlocked> FBlocked;
    QLabel* FPageView = nullptr;
    QLabel* FPageNumber = nullptr;
    QSpinBox* FGoTo = nullptr;
    QToolButton* FFirst = nullptr;
    QToolButton* FPrior = nullptr;
    QToolButton* FNext = nullptr;
    QToolButton* FLast = nullptr;
};

// The report's Preview: shows its pages and returns when the window is
// closed. Does nothing while a preview of the same report is open. A
// failure or a cancel while the pages are counted closes the preview
// without a message; returns false then.
bool Preview(report::TQuickRep& report, QWidget* parent = nullptr,
             const QString& documentName = QStringLiteral("Report"));

}  // namespace xbqt
