#pragma once
// One model's page of the job information sheet: its file name, surface and
// grid style, and its bounding box (minimum, maximum and sizes per axis), all
// read-only. Box values show with two decimals, except the maximum Y, which
// shows as a plain number of six significant digits.
//
// Thread rule: main thread.
#include "VxBuildProperies/ModelProp.h"
#include "VxBuildProperiesUi/ColorPrPage.h"

#include <QString>
#include <array>

class QComboBox;
class QLineEdit;

class VXBUILDPROPERIESUI_API CModelProp : public CColorPrPage {
public:
    explicit CModelProp(const ModelProp* record, QWidget* parent = nullptr);

    // Fills the controls from the fields (and the window text with the file
    // name).
    void FillControls();
    // Reads the fields back from the controls.
    void ReadControls();

    QString m_sFileName;
    float m_fMaxX = 0, m_fMaxY = 0, m_fMaxZ = 0;
    float m_fMinX = 0, m_fMinY = 0, m_fMinZ = 0;
    float m_fSizeX = 0, m_fSizeY = 0, m_fSizeZ = 0;
    int m_nSurface = 0;
    int m_nGridStyle = 0;

    QLineEdit* FileEdit() const { return m_pFile; }
    QComboBox* SurfaceBox() const { return m_pSurface; }
    QComboBox* GridStyleBox() const { return m_pGridStyle; }
    // Minimum, maximum and size rows, X, Y, Z each.
    QLineEdit* BoxEdit(int row, int axis) const { return m_Box[std::size_t(row * 3 + axis)]; }

private:
    QLineEdit* m_pFile;
    QComboBox* m_pSurface;
    QComboBox* m_pGridStyle;
    std::array<QLineEdit*, 9> m_Box{};
};
