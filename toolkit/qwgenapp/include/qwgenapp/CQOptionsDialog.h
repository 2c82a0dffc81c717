#pragma once
// The options host: pages registered by name with a factory (plug-ins add
// theirs when they load) become the tabs of the options dialog, made anew
// each time it opens; OK tells every page OnOK, Cancel none. A page may keep
// the user on it (a value out of its range): OnKillActive is asked when the
// user leaves its tab and before OK.
// Thread rule: main thread.
#include "qwgenapp/QwGenAppExport.h"

#include <QDialog>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QTabWidget;

class QWGENAPP_API CQOptionsPage : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    // The dialog ended with OK: keep what the page shows.
    virtual void OnOK() {}
    // The page is left or the dialog is about to end with OK: false keeps
    // the page shown and the dialog open (the page has told the user why).
    virtual bool OnKillActive() { return true; }
    // The page's messages go here instead of a message box when set.
    std::function<void(const QString&)> m_Tell;
};

class QWGENAPP_API CQOptionsDialog : public QDialog {
    Q_OBJECT
public:
    using PageFactory = std::function<CQOptionsPage*()>;
    // Registers a page (a name given twice replaces its factory).
    static void AddToolsOptionsDialogPage(const std::string& name, PageFactory factory);
    static void RemoveAllPages();

    explicit CQOptionsDialog(QWidget* parent = nullptr);
    int GetPageCount() const;
    CQOptionsPage* GetPage(int index) const;
    void accept() override;

private:
    QTabWidget* m_pTabs;
    std::vector<CQOptionsPage*> m_Pages;
    int m_nCurrent = 0;
};
