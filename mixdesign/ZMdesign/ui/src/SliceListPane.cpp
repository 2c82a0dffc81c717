/*
 * Shows the slices as a grid of thumbnails and reports which are selected. RebuildSliceList
 * recreates the items and passes their indices to RefreshSliceThumbnails, which renders the
 * pictures and keeps each one beside its list icon. Row s stands for slice s in the list, the
 * images and the selection alike.
 */
#include "ZMdesignUi/SliceListPane.h"

#include "ZMdesign/ZMdesignDoc.h"
#include "ZMdesignUi/SliceCanvas.h"

#include <QApplication>
#include <QVBoxLayout>

#include <algorithm>

namespace zmd {

CSliceListPane::CSliceListPane(QWidget* parent) : QWidget(parent), m_pList(new QListWidget(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(m_pList);
    m_pList->setViewMode(QListView::IconMode);
    m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pList->setResizeMode(QListView::Adjust);
    m_pList->setMovement(QListView::Static);
    m_pList->setWrapping(true);
    connect(m_pList, &QListWidget::itemClicked, this, &CSliceListPane::OnClicked);
}

void CSliceListPane::RebuildSliceList(int count, double aspect, bool force) {
    const QSize size = zmd::ThumbnailSize(aspect);
    // Compares only size and count, so changed cells need `force` or a direct call to
    // RefreshSliceThumbnails.
    if (!force && size == m_Thumb && count == m_pList->count())
        return;
    m_Thumb = size;
    m_pList->clear();
    m_pList->setIconSize(size);
    // Must match the number of items before the refresh, which checks s against the list but
    // indexes m_Images.
    m_Images.assign(std::size_t(std::max(0, count)), QImage());
    for (int s = 0; s < count; ++s)
        m_pList->addItem(new QListWidgetItem(QString::number(s)));
    std::vector<int> all(std::size_t(std::max(0, count)));
    for (int s = 0; s < count; ++s)
        all[std::size_t(s)] = s;
    RefreshSliceThumbnails(all);
}

void CSliceListPane::RefreshSliceThumbnails(const std::vector<int>& slices) {
    if (!m_pDoc)
        return;
    for (int s : slices) {
        if (s < 0 || s >= m_pList->count())
            continue;
        m_Images[std::size_t(s)] =
            RenderSliceThumbnail(*m_pDoc, s, m_Thumb.width(), m_Thumb.height());
        m_pList->item(s)->setIcon(QIcon(QPixmap::fromImage(m_Images[std::size_t(s)])));
    }
}

QImage CSliceListPane::Thumbnail(int slice) const {
    return slice >= 0 && std::size_t(slice) < m_Images.size() ? m_Images[std::size_t(slice)]
                                                              : QImage();
}

std::vector<int> CSliceListPane::GetSelectedSlices() const {
    std::vector<int> slices;
    for (int s = 0; s < m_pList->count(); ++s)
        if (m_pList->item(s)->isSelected())
            slices.push_back(s);
    return slices;
}

bool CSliceListPane::GetSelectedRange(int& first, int& count) const {
    const std::vector<int> slices = GetSelectedSlices();
    // The indices rise without repeats, so they form one run exactly when their span equals their
    // number: 3, 4, 5 passes, while 3, 5 spans three with two entries and fails, leaving first and
    // count untouched.
    if (slices.empty() || slices.back() - slices.front() + 1 != int(slices.size()))
        return false;
    first = slices.front();
    count = int(slices.size());
    return true;
}

void CSliceListPane::SelectAllSlices() {
    m_pList->selectAll();
}

void CSliceListPane::OnClicked(QListWidgetItem*) {
    // With a modifier the click only extends or trims the selection.
    if (QApplication::keyboardModifiers() & (Qt::ShiftModifier | Qt::ControlModifier))
        return;
    const std::vector<int> slices = GetSelectedSlices();
    // If several slices are selected, the lowest index is sent, whichever item was clicked.
    if (!slices.empty())
        emit CurrentSliceChosen(slices.front());
}

} // namespace zmd
