#pragma once
// The dialog base of the whole system: every dialog derived from it takes the
// station's dialog colour, so that the dialogs of all programs look alike.
//
// The colour comes from "VxStudio.ini" [Config]: "DialogBck" (a colour
// 0x00BBGGRR written as a decimal integer), else the first colour of
// "BackgroundColor" ("r,g,b;r,g,b"); with neither, the dialog keeps the
// style's own background. It is read once, when the dialog is initialised
// (first shown), so a change takes effect with the next dialog.
//
// Edit fields and labels take the dialog's colour as their background; every
// other kind of control keeps the style's colours.
//
// Thread rule: main thread (it is a widget).
#include "VxBuildProperiesUi/VxBuildProperiesUiExport.h"

#include <QDialog>
#include <cstdint>
#include <optional>
#include <string>

class VXBUILDPROPERIESUI_API CVarnDialog : public QDialog {
public:
    explicit CVarnDialog(QWidget* parent = nullptr);

    // Reads the colour and colours the dialog and its controls; true. Called
    // once before the dialog is first shown; derived dialogs fill their
    // controls here after calling the base.
    virtual bool OnInitDialog();

    // The dialog colour, none until initialised or when the station sets none.
    std::optional<uint32_t> BackgroundColor() const { return m_Background; }
    bool IsInitialised() const { return m_bInitialised; }

    // The dialog colour a station's "VxStudio.ini" at `iniPath` gives.
    static std::optional<uint32_t> ReadDialogColor(const std::string& iniPath);
    // "VxStudio.ini" in the station's ini folder.
    static std::string StationIniPath();

protected:
    void showEvent(QShowEvent* event) override;
    // Colours edits and labels (again, for controls added after initialisation).
    void ColorControls();

private:
    std::optional<uint32_t> m_Background;
    bool m_bInitialised = false;
};
