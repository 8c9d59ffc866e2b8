// Data sources and data links: how views follow a dataset.
#include <algorithm>

#include "dataset.h"

namespace dataset {

using DE = dataset::DataEvent;

namespace {

// SetKey counts as an edit state, along with Edit and Insert.
bool IsEditState(DataSetState s) {
    return s == DataSetState::Edit || s == DataSetState::Insert || s == DataSetState::SetKey;
}

}  // namespace

// ---- TDataSource ---------------------------------------------------------------

TDataSource::~TDataSource() {
    // The list is copied and emptied first, so each link's UpdateState sees no source and cannot
    // reach back into this one.
    std::vector<TDataLink*> links = links_;
    links_.clear();
    for (TDataLink* link : links) {
        link->dataSource_ = nullptr;
        link->UpdateState();
    }
    if (dataSet_ != nullptr) {
        // dataSet_ is cleared before the call, so nothing run from RemoveDataSource finds this
        // source still attached.
        TDataSet* old = dataSet_;
        dataSet_ = nullptr;
        old->RemoveDataSource(this);
    }
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
    // Setting the same dataset again does nothing.
    if (dataSet == dataSet_) return;
    if (dataSet_ != nullptr) {
        // The views let go of the old dataset before they see the new one.
        TDataSet* old = dataSet_;
        dataSet_ = nullptr;
        old->RemoveDataSource(this);
        SetState(DataSetState::Inactive);
    }
    dataSet_ = dataSet;
    if (dataSet_ != nullptr) dataSet_->AddDataSource(this);
    // A disabled source, or one with no dataset, stays Inactive whatever the dataset's state.
    SetState(enabled_ && dataSet_ != nullptr ? dataSet_->State() : DataSetState::Inactive);
}

void TDataSource::SetEnabled(bool value) {
    enabled_ = value;
    SetState(enabled_ && dataSet_ != nullptr ? dataSet_->State() : DataSetState::Inactive);
}

void TDataSource::Edit() {
    // Acts only from Browse with AutoEdit set; a source already in Edit or Insert leaves the
    // dataset as it is.
    if (AutoEdit && dataSet_ != nullptr && state_ == DataSetState::Browse) dataSet_->Edit();
}

void TDataSource::AddDataLink(TDataLink* link) {
    // Null and repeated links are ignored; a link held by another source is taken from that source
    // first.
    if (link == nullptr || std::find(links_.begin(), links_.end(), link) != links_.end()) return;
    if (link->dataSource_ != nullptr && link->dataSource_ != this) link->dataSource_->RemoveDataLink(link);
    links_.push_back(link);
    link->dataSource_ = this;
    // The new link's BufferCount may widen the dataset's window, so the dataset recounts before
    // the link checks its own state.
    if (dataSet_ != nullptr) dataSet_->UpdateBufferCount();
    link->UpdateState();
}

void TDataSource::RemoveDataLink(TDataLink* link) {
    auto it = std::find(links_.begin(), links_.end(), link);
    if (it == links_.end()) return;
    links_.erase(it);
    // A link that already points at another source keeps that pointer.
    if (link->dataSource_ == this) link->dataSource_ = nullptr;
    link->UpdateState();
    if (dataSet_ != nullptr) dataSet_->UpdateBufferCount();
}

void TDataSource::DataEvent(dataset::DataEvent event, intptr_t info) {
    // A state change is taken up by recomputing this source's state; SetState then tells the
    // links, so UpdateState is never passed through as it came.
    if (event == DE::UpdateState) {
        SetState(enabled_ && dataSet_ != nullptr ? dataSet_->State() : DataSetState::Inactive);
        return;
    }
    // Other events are dropped while Inactive; links hear each one before OnDataChange or
    // OnUpdateData runs.
    if (state_ == DataSetState::Inactive) return;
    NotifyLinks(event, info);
    switch (event) {
        case DE::FieldChange:
        case DE::RecordChange:
            // For these events info carries the changed field's pointer, or 0 when the whole
            // record changed.
            if (OnDataChange) OnDataChange(*this, reinterpret_cast<TField*>(info));
            break;
        case DE::DataSetChange:
        case DE::DataSetScroll:
        case DE::LayoutChange:
            if (OnDataChange) OnDataChange(*this, nullptr);
            break;
        case DE::UpdateRecord:
            if (OnUpdateData) OnUpdateData(*this);
            break;
        default: break;
    }
}

// Links that show several rows (grids) hear of a change before the others.
void TDataSource::NotifyLinks(dataset::DataEvent event, intptr_t info) {
    // Works on a copy and skips links that an earlier handler removed during the same pass.
    std::vector<TDataLink*> links = links_;
    for (int pass = 0; pass < 2; ++pass) {
        for (TDataLink* link : links) {
            // Pass 0 takes the links showing more than one row, pass 1 the rest.
            if ((link->BufferCount() > 1) != (pass == 0)) continue;
            if (std::find(links_.begin(), links_.end(), link) == links_.end()) continue;
            link->DataEvent(event, info);
        }
    }
}

void TDataSource::SetState(DataSetState value) {
    if (state_ == value) return;
    const DataSetState prior = state_;
    state_ = value;
    NotifyLinks(DE::UpdateState, 0);
    if (OnStateChange) OnStateChange(*this);
    // Leaving Inactive also fires OnDataChange with no field, so handlers see the freshly opened
    // data.
    if (prior == DataSetState::Inactive && OnDataChange) OnDataChange(*this, nullptr);
}

// ---- TDataLink -------------------------------------------------------------------

TDataLink::~TDataLink() {
    if (dataSource_ != nullptr) dataSource_->RemoveDataLink(this);
}

void TDataLink::SetDataSource(TDataSource* source) {
    if (source == dataSource_) return;
    // AddDataLink sets dataSource_; this call only detaches from the old source first.
    if (dataSource_ != nullptr) dataSource_->RemoveDataLink(this);
    if (source != nullptr) source->AddDataLink(this);
}

TDataSet* TDataLink::DataSet() const { return dataSource_ != nullptr ? dataSource_->DataSet() : nullptr; }

void TDataLink::SetBufferCount(int count) {
    // Counts below 1 become 1.
    count = std::max(1, count);
    if (count == bufferCount_) return;
    bufferCount_ = count;
    // The range is fitted before the dataset resizes its window and again after, since the resize
    // can move the dataset's active row and change its window size.
    if (active_) UpdateRange();
    if (TDataSet* ds = DataSet()) ds->UpdateBufferCount();   // an open dataset resizes its window
    if (active_) UpdateRange();
}

int TDataLink::ActiveRecord() const {
    TDataSet* ds = DataSet();
    if (!active_ || ds == nullptr || dataSource_->State() == DataSetState::SetKey) return 0;
    // Relative to the link's first row: dataset active row 6 with firstRecord_ 4 gives 2.
    return ds->activeRecord_ - firstRecord_;
}

int TDataLink::RecordCount() const {
    TDataSet* ds = DataSet();
    if (!active_ || ds == nullptr) return 0;
    // Example: dataset rows 10, firstRecord_ 3, link bufferCount_ 5 gives min(7, 5) = 5.
    return std::clamp(ds->recordCount_ - firstRecord_, 0, bufferCount_);
}

void TDataLink::SetActiveRecord(int row) {
    TDataSet* ds = DataSet();
    if (!active_ || ds == nullptr || row < 0 || row >= RecordCount()) return;
    // Moves the dataset cursor by the difference: row 4 with active row 1 calls MoveBy(3); rows
    // outside 0..RecordCount()-1 are ignored.
    const int distance = row - ActiveRecord();
    if (distance != 0) ds->MoveBy(distance);
}

int TDataLink::SetDisplayRecord(int row) {
    const int old = ActiveRecord();
    TDataSet* ds = DataSet();
    // Changes only the dataset's active buffer index, not its cursor; the returned old row lets
    // the caller set it back.
    if (active_ && ds != nullptr && row >= 0 && row < RecordCount()) ds->activeRecord_ = row + firstRecord_;
    return old;
}

bool TDataLink::Edit() {
    if (!ReadOnly && dataSource_ != nullptr) dataSource_->Edit();
    // Returns whether the link is editing now, which stays false if the source did not enter an
    // edit state or the link is ReadOnly.
    return editing_;
}

void TDataLink::UpdateRecord() {
    // Guard clears updating_ even if UpdateData throws; while updating_ is set, DataEvent passes
    // no RecordChanged to the link.
    struct Guard {
        bool& flag;
        ~Guard() { flag = false; }
    } guard{updating_};
    updating_ = true;
    UpdateData();
}

void TDataLink::UpdateRange() {
    TDataSet* ds = DataSet();
    if (ds == nullptr) {
        firstRecord_ = 0;
        return;
    }
    const int active = ds->activeRecord_;
    // firstRecord_ is clamped so that the active row stays in the link's window and the window
    // stays inside the dataset's buffers: active 7, link 3 rows and dataset 10 rows give low 5 and
    // high 7, so a firstRecord_ of 0 becomes 5.
    const int low = std::max(0, active - bufferCount_ + 1);
    const int high = std::max(low, std::min(active, std::max(0, ds->bufferCount_ - bufferCount_)));
    firstRecord_ = std::clamp(firstRecord_, low, high);
}

void TDataLink::UpdateState() {
    // ActiveChanged and EditingChanged fire only when active_ or editing_ really changes.
    const bool active = dataSource_ != nullptr && dataSource_->State() != DataSetState::Inactive;
    if (active != active_) {
        active_ = active;
        if (active_)
            UpdateRange();
        else
            firstRecord_ = 0;
        ActiveChanged();
    }
    const bool editing = dataSource_ != nullptr && IsEditState(dataSource_->State()) && !ReadOnly;
    if (editing != editing_) {
        editing_ = editing;
        EditingChanged();
    }
}

void TDataLink::DataEvent(dataset::DataEvent event, intptr_t info) {
    if (event == DE::UpdateState) {
        UpdateState();
        return;
    }
    if (!active_) return;
    switch (event) {
        case DE::FieldChange:
        case DE::RecordChange:
            // Changes made while the link itself is writing in UpdateRecord are not echoed back to
            // it.
            if (!updating_) RecordChanged(reinterpret_cast<TField*>(info));
            break;
        case DE::DataSetChange:
        case DE::DataSetScroll:
        case DE::LayoutChange: {
            int count = 0;
            TDataSet* ds = DataSet();
            if (ds != nullptr && dataSource_->State() != DataSetState::SetKey) {
                const int active = ds->activeRecord_;
                // For a scroll, info is how far the dataset's rows moved in its window, and the
                // link's first row moves with them; count is the further shift that keeps the
                // active row shown. Example: firstRecord_ 2, 4 rows, info -1 gives first 1 and
                // last 4; active 6 gives count 2 and firstRecord_ 3.
                const int first = firstRecord_ + (event == DE::DataSetScroll ? static_cast<int>(info) : 0);
                const int last = first + bufferCount_ - 1;
                if (active > last)
                    count = active - last;
                else if (active < first)
                    count = active - first;
                firstRecord_ = std::max(0, first + count);
                // After a change of the whole window the rows may have moved
                // by any amount: keep the link's window inside the dataset's.
                if (event != DE::DataSetScroll) UpdateRange();
            }
            if (event == DE::DataSetChange)
                DataSetChanged();
            else if (event == DE::DataSetScroll)
                DataSetScrolled(count);
            else
                LayoutChanged();
            break;
        }
        case DE::UpdateRecord: UpdateRecord(); break;
        case DE::CheckBrowseMode: CheckBrowseMode(); break;
        case DE::FocusControl: FocusControl(reinterpret_cast<TField**>(info)); break;
        default: break;
    }
}

}  // namespace dataset
