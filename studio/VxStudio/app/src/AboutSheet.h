#pragma once
// The about sheet: three pages, "About Varno Studio" (the program's version,
// the printer, the computer: system, memory, processor), "Materials Module"
// (the installed materials package's version and the lines of
// "Material_Patch_Info.txt" in the log folder) and "Credentials" (the
// licence notices of the outside libraries the program is shipped with, as
// their Debian copyright files give them). OK only.
// Thread rule: main thread.
#include <QDialog>

class CAboutTabDlg : public QDialog {
    Q_OBJECT
public:
    // `printer`: the printer's model name.
    CAboutTabDlg(const QString& printer, QWidget* parent);

    // The credits page's text: each outside library's notice under its
    // package's name.
    static QString CreditsText();
};
