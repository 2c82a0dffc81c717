/*
 * A dialog with one tab per property page. Pages are borrowed: the tab widget parents them while
 * the sheet lives, and the destructor releases them.
 */
#include "VxBuildProperiesUi/PropPropSheet.h"

#include <QTabWidget>
#include <QVBoxLayout>

CPropPropSheet::CPropPropSheet(const QString& caption, QWidget* parent)
    : QDialog(parent), m_pTabs(new QTabWidget(this)) {
    setWindowTitle(caption);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pTabs);
}

CPropPropSheet::~CPropPropSheet() {
    // The pages are the caller's: hand them back before the tab widget goes.
    while (m_pTabs->count() > 0) {
        QWidget* page = m_pTabs->widget(0);
        m_pTabs->removeTab(0);
        // removeTab() does not delete the page or clear its parent; while parented it would be
        // deleted with the tab widget.
        page->setParent(nullptr);
    }
}

// Adding reparents the page; an empty title falls back to the page's own caption.
void CPropPropSheet::AddPage(CColorPrPage* page, const QString& title) {
    m_pTabs->addTab(page, title.isEmpty() ? page->Caption() : title);
}

int CPropPropSheet::PageCount() const {
    return m_pTabs->count();
}

QString CPropPropSheet::PageTitle(int index) const {
    return m_pTabs->tabText(index);
}

QWidget* CPropPropSheet::Page(int index) const {
    return m_pTabs->widget(index);
}
