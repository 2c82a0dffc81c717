/*
 * Shows help pages in a single modeless window. ShowHelpWindow replaces the window that is still
 * open, and showing the new one triggers OnInitDialog, which loads the page.
 */
#include "VxBuildProperiesUi/HelpDialog.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

CHelpDialog::CHelpDialog(const QString& address, QWidget* parent)
    : CVarnDialog(parent), m_sAddress(address), m_pBrowser(new QTextBrowser(this)) {
    setWindowTitle("Varno Studio Help");
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    m_pBrowser->setOpenExternalLinks(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pBrowser);
}

QString CHelpDialog::PageFor(const QString& address) {
    if (!address.isEmpty())
        return address;
    // An empty address falls back to the index page installed beside the program.
    return QCoreApplication::applicationDirPath() + "/Varno Studio Help/Help-Index.htm";
}

bool CHelpDialog::OnInitDialog() {
    CVarnDialog::OnInitDialog();
    const QString page = PageFor(m_sAddress);
    // A one-letter scheme is a drive letter: "C:/a.htm" parses with scheme "c" and is loaded as a
    // local file instead.
    const QUrl url = QUrl(page).scheme().size() > 1 ? QUrl(page) : QUrl::fromLocalFile(page);
    m_pBrowser->setSource(url);
    return true;
}

CHelpDialog* ShowHelpWindow(const QString& address, const QString& title) {
    // The dialog deletes itself on close; QPointer then turns null, so no stale window is closed
    // here.
    static QPointer<CHelpDialog> window;
    if (window)
        window->close();
    window = new CHelpDialog(address);
    if (!title.isEmpty())
        window->setWindowTitle(title);
    window->resize(640 + 50, 640 + 50);
    window->show();
    return window;
}
