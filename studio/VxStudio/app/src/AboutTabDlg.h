#pragma once
// The about sheet: the program's version and the computer it runs on, the
// installed materials module, and the notices of the outside libraries.
#include <QDialog>
#include <QString>

class QTabWidget;

class CAboutTabDlg : public QDialog {
    Q_OBJECT
public:
    // `printer`: the connected printer's model name.
    CAboutTabDlg(const QString& printer, QWidget* parent = nullptr);

    // The pages' texts, each under its tab's caption in brackets (what the
    // automation reads of the open sheet).
    QString PagesText() const;

private:
    QTabWidget* m_pTabs;
};
