/*
 * Keeps a part's STL path, material and colours; reading a colour index outside 0 to 2 gives 0.
 */
#include "AmfLink/ExtModel.h"

CExtModel::CExtModel(std::string stlPath, std::string material, std::string modelColor,
                     const double* colour)
    : m_sStlPath(std::move(stlPath)), m_sMaterial(std::move(material)),
      m_sModelColor(std::move(modelColor)) {
    // Components are scaled by 255, so 0.5 is stored as 127.5; a null colour skips this.
    if (colour)
        for (int i = 0; i < 3; ++i)
            m_dModelColorVal[i] = colour[i] * 255.0;
}

CExtModel::~CExtModel() = default;

double CExtModel::GetModelColorVal(int index) const {
    return index >= 0 && index < 3 ? m_dModelColorVal[index] : 0.0;
}

double CExtModel::GetMaterialColorVal(int index) const {
    return index >= 0 && index < 3 ? m_dMaterialColorVal[index] : 0.0;
}

// Stored unscaled, unlike the constructor's colour; null changes nothing.
void CExtModel::SetMaterialColorVals(const double* values) {
    if (values)
        for (int i = 0; i < 3; ++i)
            m_dMaterialColorVal[i] = values[i];
}
