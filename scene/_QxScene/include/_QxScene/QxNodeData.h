#pragma once
// The user data of a node. Every call answers 0 on success and 1 on failure.
// Copying copies the list. Thread rule: one thread at a time.
#include "_QxScene/QiPrmList.h"
#include "_QxScene/_QxSceneExport.h"

#include <string>
#include <vector>

class QXSCENE_API QxNodeData {
public:
    int GetUserData(const char* key, std::string& out) const;
    int GetUserData(const char* section, const char* key, std::string& out) const;
    int SetUserData(const char* key, const char* value);
    int SetUserData(const char* section, const char* key, const char* value);
    int RemoveUserData(const char* key);
    int RemoveUserData(const char* section, const char* key);
    // Each section once (the part of a name before its first "@", empty when
    // there is none), ascending by exact comparison.
    int GetUserDataSectionNames(std::vector<std::string>& out) const;
    // The entries of one section (exact match) in list order: the key, or with
    // keysOnly 0 the key, "=" and the value.
    int GetUserDataSection(const char* section, std::vector<std::string>& out, int keysOnly) const;

    const QxNodeDataInf& List() const { return m_List; }

    // The plane (a x + b y + c z + d = 0 in the node's own frame) behind
    // which the node is not seen: a view whose eye lies on the side the
    // normal (a, b, c) points away from leaves the node and its subtree out.
    // A property of how the node is shown, not of the tray: no file keeps it.
    void SetBackFacePlane(float a, float b, float c, float d);
    // False without a plane.
    bool GetBackFacePlane(float plane[4]) const;

private:
    QxNodeDataInf m_List;
    bool m_bBackFacePlane = false;
    float m_BackFacePlane[4] = {0, 0, 0, 0};
};
