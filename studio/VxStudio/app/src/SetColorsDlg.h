#pragma once
// "Define Colors": how models are coloured (by material or by building
// style), the tray's colour, the views' two background colours and the
// selection colour. Each colour patch opens a colour choice; OK applies and
// keeps them (the caller recolours the tray and redraws).
// Thread rule: main thread.
#include "VxBuildProperiesUi/VarnDialog.h"

#include <cstdint>

class QRadioButton;
class QToolButton;
class QxScene;

class CSetColorsDlg : public CVarnDialog {
public:
    static constexpr int kResourceId = 229;
    // Colours as the settings hold them: red in the low byte.
    enum Patch { kTray, kBackground1, kBackground2, kSelection, kPatchCount };

    // `viewBackground` the views' background without a setting.
    CSetColorsDlg(QxScene* scene, uint32_t viewBackground, QWidget* parent);

    uint32_t Color(Patch p) const { return m_Colors[p]; }
    void SetColor(Patch p, uint32_t color);
    // 0: by material, 1: by building style.
    int ColorMode() const;

    void accept() override;

private:
    void ChooseColor(Patch p);

    QxScene* m_pScene;
    uint32_t m_Colors[kPatchCount] = {};
    QToolButton* m_pPatches[kPatchCount] = {};
    QRadioButton* m_pByMaterial = nullptr;
    QRadioButton* m_pByStyle = nullptr;
};
