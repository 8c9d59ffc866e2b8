// The "Box Map" page on the sample catalogue: box A, which holds a slot
// given to two discs, a title on two discs and slots freed by discs marked
// for deletion; below it the location that names no slot.
#include <QCoreApplication>
#include <QFrame>
#include <QTabWidget>
#include <QTableWidget>

#include "boxMapPage.h"
#include "frmReelbookUnit.h"
#include "screenshot_shots.h"

namespace screenshot {

bool ShootBoxMap(TfrmReelbookMain& window, const QDir& folder) {
    auto* page = qobject_cast<TBoxMapPage*>(window.tsBoxMap);
    if (page == nullptr) return false;
    const int before = window.PageControl1->currentIndex();
    window.PageControl1->setCurrentWidget(page);
    QCoreApplication::processEvents();
    page->ShowBox('A');
    // From the second row down: the slot a disc marked for deletion frees
    // (A06), the set on two discs (A10, A11), the slot given twice (A30)
    // and the gap it left (A42).
    page->SlotGrid->scrollToItem(page->SlotItem(2), QAbstractItemView::PositionAtTop);
    QCoreApplication::processEvents();
    bool ok = Save(window, folder, QStringLiteral("main-window-box-map.png"));
    // The page alone, for a closer look.
    ok = Save(*window.Panel6, folder, QStringLiteral("box-map-page.png")) && ok;
    window.PageControl1->setCurrentIndex(before);
    QCoreApplication::processEvents();
    return ok;
}

}  // namespace screenshot
