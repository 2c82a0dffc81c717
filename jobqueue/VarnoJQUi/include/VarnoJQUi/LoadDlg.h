#pragma once
// The start-up picture of the window program: shown (modeless, without a
// frame) while the program reaches the server and reads its queue, closed
// once the window is up. Its picture names the program, its version and the
// station's printer model, in the colours of the printer's family.
// Thread rule: main thread.
#include "VarnoJQUi/VarnoJQUiExport.h"

#include <QDialog>

#include <string>

class QLabel;

// The printer families the picture tells apart.
enum class LoadFamily { Other, Sorel, MaterialMixing };

class VARNOJQUI_API CLoadDlg : public QDialog {
public:
    // `family` and `model` are the station's (see StationFamily and
    // StationModel); the dialog shows itself at once (the caller lets it
    // paint before its start-up work blocks).
    CLoadDlg(LoadFamily family, const std::string& model, const std::string& version,
             QWidget* parent = nullptr);
    LoadFamily Family() const { return m_Family; }
    const QLabel* Picture() const { return m_pPicture; }

    // The station's printer family and model name (the properties library).
    static LoadFamily StationFamily();
    static std::string StationModel();

private:
    LoadFamily m_Family;
    QLabel* m_pPicture = nullptr;
};
