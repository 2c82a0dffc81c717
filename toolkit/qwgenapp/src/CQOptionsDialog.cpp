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
        m_Pages.push_back(page);
        m_pTabs->addTab(page, QString::fromStdString(e.name));
    }
}

int CQOptionsDialog::GetPageCount() const {
    return int(m_Pages.size());
}

CQOptionsPage* CQOptionsDialog::GetPage(int index) const {
    return index >= 0 && index < GetPageCount() ? m_Pages[std::size_t(index)] : nullptr;
}

void CQOptionsDialog::accept() {
    for (CQOptionsPage* page : m_Pages)
        page->OnOK();
    QDialog::accept();
}
