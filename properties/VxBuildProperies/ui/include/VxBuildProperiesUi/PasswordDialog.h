#pragma once
// The service code dialog that guards the configuration screens meant for
// technical support. The code of the day is a letter prefix (four letters for
// the support code, kind non-zero; two for kind 0) followed by the day's
// number with at least three digits; it is accepted in any letter case. A
// wrong code leaves the dialog open with the typed text selected.
//
// Enter accepts, Esc cancels, and Tab does not move the focus: every key
// goes to the code field.
//
// Thread rule: main thread.
#include "VxBuildProperiesUi/TransperentBmp.h"
#include "VxBuildProperiesUi/VarnDialog.h"

#include <QImage>
#include <string>

class QLineEdit;

class VXBUILDPROPERIESUI_API CPasswordDialog : public CVarnDialog {
public:
    // codeOfDay: the day's number for this kind (the properties library's
    // service code); debugMode: the machine ini's [Optional] "Debug Mode" is
    // 1, and any entry is accepted.
    CPasswordDialog(int kind, int codeOfDay, bool debugMode, QWidget* parent = nullptr);

    // The text that opens the screens today.
    static std::string ExpectedCode(int kind, int codeOfDay);

    QLineEdit* CodeEdit() const { return m_pEdit; }
    const std::string& TypedCode() const { return m_sTyped; }

    bool OnInitDialog() override;
    // Ends the dialog with OK when the code is right; otherwise keeps it open.
    void accept() override;

protected:
    bool focusNextPrevChild(bool next) override;

private:
    int m_nKind;
    int m_nCode;
    bool m_bDebug;
    std::string m_sTyped;
    QLineEdit* m_pEdit;
    CTransperentBmp* m_pPicture;
    QImage m_Picture;
};
