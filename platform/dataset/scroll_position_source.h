// What a dataset offers a grid so that the grid's vertical scroll bar can
// stand in proportion to the active record's place in the dataset's current
// order, whatever that order is (record numbers in natural order, the
// position along the index path in index order).
//
// The table components implement it; the windowing layer only reads it. A grid finds it with dynamic_cast on its dataset;
// a dataset without it gets a scroll bar that moves by records and stands at
// its ends only at the beginning and the end of the data.
#pragma once

namespace dataset {

class ScrollPositionSource {
public:
    virtual ~ScrollPositionSource() = default;

    // Where the active record stands in the current order: 0 for the first
    // record, 1 for the last, in between in proportion (an empty dataset
    // answers 0). Called on every repaint of the scroll bar, so it must not
    // walk the data.
    virtual double PositionFraction() = 0;

    // Moves the dataset to the record at that fraction of the current order
    // (clamped to 0..1), as a change of the record number does: the pending
    // edit is posted or cancelled, the scroll events fire and the views are
    // told.
    virtual void GoToFraction(double fraction) = 0;
};

}  // namespace dataset
