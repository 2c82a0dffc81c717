#pragma once
// The job information sheet: one tab per page and no OK, Apply or Cancel
// button; the operator closes it with the window's close box.
//
// Thread rule: main thread.
#include "VxBuildProperiesUi/ColorPrPage.h"
#include "VxBuildProperiesUi/VxBuildProperiesUiExport.h"

#include <QDialog>

class QTabWidget;

class VXBUILDPROPERIESUI_API CPropPropSheet : public QDialog {
public:
    explicit CPropPropSheet(const QString& caption, QWidget* parent = nullptr);

    // The sheet shows the page under `title`, or its own caption when title
    // is empty. The sheet does not take the page: the caller deletes it after
    // the sheet (the sheet only borrows it while open).
    void AddPage(CColorPrPage* page, const QString& title = {});
    int PageCount() const;
    QString PageTitle(int index) const;
    QWidget* Page(int index) const;
    QTabWidget* Tabs() const { return m_pTabs; }

    ~CPropPropSheet() override;

private:
    QTabWidget* m_pTabs;
};
