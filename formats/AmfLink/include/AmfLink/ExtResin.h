#pragma once
// One tray material offered to the format loaders for matching. Colour values
// are 0 to 255 per channel, red, green, blue; unset values are 0.
// Thread rule: one thread at a time.
#include "AmfLink/AmfLinkExport.h"

#include <string>

class AMFLINK_API CExtResin {
public:
    CExtResin() = default;
    CExtResin(const CExtResin&) = default;
    CExtResin& operator=(const CExtResin&) = default;
    virtual ~CExtResin();

    // The three values red, green, blue; lives as long as the resin.
    double* GetResinColorVal() { return m_dColorVal; }
    // An index outside 0-2 is ignored.
    void SetResinColorVal(int index, double value);
    std::string GetResinName() const { return m_sName; }
    void SetResinName(std::string name) { m_sName = std::move(name); }
    std::string GetResinColor() const { return m_sColor; }
    void SetResinColor(std::string color) { m_sColor = std::move(color); }
    std::string GetResingData() const { return m_sData; }
    void SetResingData(std::string data) { m_sData = std::move(data); }
    // The material a part matched to this resin receives.
    std::string GetResingMaterial() const { return m_sMaterial; }
    void SetResingMaterial(std::string material) { m_sMaterial = std::move(material); }

private:
    double m_dColorVal[3] = {0, 0, 0};
    std::string m_sName;
    std::string m_sColor;
    std::string m_sData;
    std::string m_sMaterial;
};
