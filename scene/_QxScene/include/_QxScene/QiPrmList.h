#pragma once
// The user data of one node: an ordered list of "name=value" entries. The
// sectioned forms of the callers use "section@key" as the name.
// Thread rule: one thread at a time.
#include "_QxScene/_QxSceneExport.h"

#include <string>
#include <unordered_map>
#include <vector>

class QXSCENE_API QiPrmList {
public:
    // Names shorter than this and values shorter than kMaxValue are accepted.
    static constexpr std::size_t kMaxName = 260;
    static constexpr std::size_t kMaxValue = 1024;

    // Replaces the entry of that exact name in place, or appends one; a null or
    // empty value removes the entry. Fails (1) for an empty or over-long name, a
    // name holding "=" (it could never be found again) and an over-long value,
    // leaving the list as it was. 0 on success.
    int Set(const char* name, const char* value);
    // The text after the first "=" of the entry with that exact name; 1 when
    // there is none.
    int Get(const char* name, std::string& out) const;
    // 1 when there was no such entry.
    int Remove(const char* name);
    const std::vector<std::string>& Entries() const { return m_Entries; }

private:
    long Find(const char* name) const;
    void EraseAt(std::size_t at);

    std::vector<std::string> m_Entries;
    // Entry index by name, so that a node's list is built in linear time
    // however many entries a file gives it.
    std::unordered_map<std::string, std::size_t> m_Index;
};

// The user-data list a node owns.
using QxNodeDataInf = QiPrmList;
