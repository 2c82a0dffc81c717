#pragma once
// The options host: pages registered by name with a factory (plug-ins add
// theirs when they load) become the tabs of the options dialog, made anew
// each time it opens; OK tells every page OnOK, Cancel none.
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
};
