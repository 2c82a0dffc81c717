#pragma once
// The identifier text of a node of the light scene graph; unique among the
// nodes alive in the process and stable while its node lives. Compared exactly.
// Thread rule: a plain value; IsParent and IsChild read the node registry,
// which is safe from any thread.
#include "_QxScene/_QxSceneExport.h"

#include <string>

class QXSCENE_API QxItemID {
public:
    QxItemID() = default;
    explicit QxItemID(const char* text) : m_sText(text ? text : "") {}

    int IsNull() const { return m_sText.empty(); }
    void SetString(const char* text) { m_sText = text ? text : ""; }
    const std::string& GetString() const { return m_sText; }
    int GetString(std::string& out) const;
    int IsID(const QxItemID& other) const { return m_sText == other.m_sText; }
    bool operator==(const QxItemID& other) const { return m_sText == other.m_sText; }
    // True when the node registered under this id, or one of its ancestors,
    // has the id `id`.
    int IsParent(const QxItemID& id) const;
    // True when the node registered under `id`, or one of its ancestors, has
    // this id.
    int IsChild(const QxItemID& id) const;

private:
    std::string m_sText;
};
