#pragma once
// One part: one STL file written by a format loader, with its own colour and
// the material it was given. Colour values are 0 to 255; unset values are 0.
// Thread rule: one thread at a time.
#include "AmfLink/AmfLinkExport.h"

#include <string>

class AMFLINK_API CExtModel {
public:
    CExtModel() = default;
    // `colour` (may be null) holds three values on a 0 to 1 scale; they are
    // kept times 255.
    CExtModel(std::string stlPath, std::string material, std::string modelColor,
              const double* colour);
    CExtModel(const CExtModel&) = default;
    CExtModel& operator=(const CExtModel&) = default;
    virtual ~CExtModel();

    std::string GetStlPath() const { return m_sStlPath; }
    // "NoMaterial" when no material is known.
    std::string GetMaterial() const { return m_sMaterial; }
    void SetMaterial(std::string material) { m_sMaterial = std::move(material); }
    // "NoColor" when the part has no colour of its own.
    std::string GetModelColor() const { return m_sModelColor; }
    std::string GetMaterialColor() const { return m_sMaterialColor; }
    // Index 0-2; 0 for any other index.
    double GetModelColorVal(int index) const;
    double GetMaterialColorVal(int index) const;
    // Three values (null is ignored).
    void SetMaterialColorVals(const double* values);

private:
    std::string m_sStlPath;
    std::string m_sMaterial;
    std::string m_sModelColor;
    std::string m_sMaterialColor;
    double m_dModelColorVal[3] = {0, 0, 0};
    double m_dMaterialColorVal[3] = {0, 0, 0};
};
