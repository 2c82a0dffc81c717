#pragma once
// The "Browser" pane: the unit's slices as thumbnails in a list that allows
// several to be selected; a plain click makes a slice the current one.
//
// Thread rule: the user-interface thread.
#include "ZMdesignUi/ZMdesignUiExport.h"

#include <QListWidget>
#include <QWidget>

#include <vector>

namespace zmd {

class CZMdesignDoc;

class ZMDESIGNUI_API CSliceListPane : public QWidget {
    Q_OBJECT
public:
    explicit CSliceListPane(QWidget* parent = nullptr);

    void SetDocument(CZMdesignDoc* doc) { m_pDoc = doc; }
    // One item per slice at the size the aspect gives; only when forced or
    // when the size or the count changed.
    void RebuildSliceList(int count, double aspect, bool force);
    // Renders the slices' thumbnails again.
    void RefreshSliceThumbnails(const std::vector<int>& slices);
    // The selection as one unbroken run: its first slice and length.
    bool GetSelectedRange(int& first, int& count) const;
    std::vector<int> GetSelectedSlices() const;
    void SelectAllSlices();
    QSize ThumbnailSize() const { return m_Thumb; }
    QListWidget* List() const { return m_pList; }
    QImage Thumbnail(int slice) const;

signals:
    void CurrentSliceChosen(int slice);

private:
    void OnClicked(QListWidgetItem* item);

    CZMdesignDoc* m_pDoc = nullptr;
    QListWidget* m_pList;
    QSize m_Thumb{128, 128};
    std::vector<QImage> m_Images;
};

} // namespace zmd
