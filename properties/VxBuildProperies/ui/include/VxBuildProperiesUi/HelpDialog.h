#pragma once
// The help window: a modeless window that shows a help page (local HTML, or
// a page address). With no address it opens "Varno Studio Help/Help-Index.htm"
// in the folder of the running program. Closing it destroys it.
//
// Thread rule: main thread.
#include "VxBuildProperiesUi/VarnDialog.h"

#include <QString>

class QTextBrowser;

class VXBUILDPROPERIESUI_API CHelpDialog : public CVarnDialog {
public:
    explicit CHelpDialog(const QString& address, QWidget* parent = nullptr);

    // The page opened for an address (empty: the local index).
    static QString PageFor(const QString& address);
    QTextBrowser* Browser() const { return m_pBrowser; }
    const QString& Address() const { return m_sAddress; }

    bool OnInitDialog() override;

private:
    QString m_sAddress;
    QTextBrowser* m_pBrowser;
};

// The process's one help window: closes an open one, then opens a new one at
// `address` titled `title`, sized for a 640 x 640 page. Returns it.
VXBUILDPROPERIESUI_API CHelpDialog* ShowHelpWindow(const QString& address, const QString& title);
