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

private:
    QxNodeDataInf m_List;
};
