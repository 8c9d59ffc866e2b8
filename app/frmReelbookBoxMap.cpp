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
    connect(page, &TBoxMapPage::GoToRecord, this, &TfrmReelbookMain::GoToDisc);
}

void TfrmReelbookMain::BoxMapFollowCatalogue() {
    if (auto* page = qobject_cast<TBoxMapPage*>(tsBoxMap)) page->Follow();
}
