// The main window's "Box Map" page.
#include <QTabWidget>

#include "boxMapPage.h"
#include "frmReelbookUnit.h"

void TfrmReelbookMain::CreateBoxMapPage() {
    auto* page = new TBoxMapPage(PageControl1);
    page->setObjectName(QStringLiteral("tsBoxMap"));
    tsBoxMap = page;
    // After the hidden page of the import, so the page numbers of the
    // others stay as they are.
    PageControl1->addTab(page, QStringLiteral("Box Map"));
    page->Source = [this] {
        shelfmate::BoxMap map;
        Run([this, &map] {
            map = shelfmate::ComputeBoxMap(reelbook);
            shelfmate::MarkLentSlots(map, loans.LentDiscs());
        });
        return map;
    };
    connect(page, &TBoxMapPage::GoToRecord, this, [this](int record) {
        // As a click on another row of the grid: a change being typed is
        // saved first.
        const dataset::DataSetState before = reelbook.State();
        Run([this, record] {
            reelbook.CheckBrowseMode();
            if (record >= 1 && record <= reelbook.RecCount()) reelbook.Go(record);
        });
        UpdateButtons();
        if (before == dataset::DataSetState::Edit || before == dataset::DataSetState::Insert) BoxMapFollowCatalogue();
    });
}

void TfrmReelbookMain::BoxMapFollowCatalogue() {
    if (auto* page = qobject_cast<TBoxMapPage*>(tsBoxMap)) page->Follow();
}
