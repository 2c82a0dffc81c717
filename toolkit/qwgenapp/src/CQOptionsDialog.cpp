/*
 * Shows an options dialog whose tabs are made from a process-wide list of named page factories.
 * The list is read once, in the constructor, so pages have to be registered before a dialog is
 * made. Leaving a tab and pressing OK both ask pages through OnKillActive, and a page that refuses
 * is brought back to the front.
 */
#include "qwgenapp/CQOptionsDialog.h"

#include <QDialogButtonBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

struct QxOptionsPageEntry {
    std::string name;
    CQOptionsDialog::PageFactory factory;
};

std::vector<QxOptionsPageEntry>& QxOptionsPages() {
    static std::vector<QxOptionsPageEntry> pages;
    return pages;
}

} // namespace

// A name already listed takes the new factory but keeps its place, so tabs follow the order of
// first registration.
void CQOptionsDialog::AddToolsOptionsDialogPage(const std::string& name, PageFactory factory) {
    for (QxOptionsPageEntry& e : QxOptionsPages())
        if (e.name == name) {
            e.factory = std::move(factory);
            return;
        }
    QxOptionsPages().push_back({name, std::move(factory)});
}

void CQOptionsDialog::RemoveAllPages() {
    QxOptionsPages().clear();
}

CQOptionsDialog::CQOptionsDialog(QWidget* parent) : QDialog(parent), m_pTabs(new QTabWidget(this)) {
    setWindowTitle(tr("Options"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pTabs);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    for (const QxOptionsPageEntry& e : QxOptionsPages()) {
        CQOptionsPage* page = e.factory ? e.factory() : nullptr;
        if (!page)
            continue;
        // The page list and the tabs grow together, so one index serves for both. That is why a
        // null page is skipped for both.
        m_Pages.push_back(page);
        m_pTabs->addTab(page, QString::fromStdString(e.name));
    }
    // Connected after the tabs are added, because adding the first tab also emits currentChanged.
    connect(m_pTabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == m_nCurrent)
            return;
        CQOptionsPage* left = GetPage(m_nCurrent);
        if (left && !left->OnKillActive()) {
            // This emits currentChanged again, now with the index held in m_nCurrent, and the test
            // at the top of the handler ends it there.
            m_pTabs->setCurrentIndex(m_nCurrent); // back to the page that refused
            return;
        }
        m_nCurrent = index;
    });
}

int CQOptionsDialog::GetPageCount() const {
    return int(m_Pages.size());
}

CQOptionsPage* CQOptionsDialog::GetPage(int index) const {
    return index >= 0 && index < GetPageCount() ? m_Pages[std::size_t(index)] : nullptr;
}

// Every page is asked before the first OnOK, so if the third refuses, the first two have not
// applied anything.
void CQOptionsDialog::accept() {
    for (std::size_t i = 0; i < m_Pages.size(); ++i)
        if (!m_Pages[i]->OnKillActive()) {
            m_pTabs->setCurrentIndex(int(i));
            return;
        }
    for (CQOptionsPage* page : m_Pages)
        page->OnOK();
    QDialog::accept();
}
