#pragma once
// One entry of a zip archive: its index (from 0), name and uncompressed size.
// Thread rule: a plain value.
#include "_QxScene/_QxSceneExport.h"

#include <cstdint>
#include <string>

class QXSCENE_API QZipItem {
public:
    QZipItem() = default;
    QZipItem(const char* archive, int index) { bGet(archive, index); }
    QZipItem(const char* archive, const char* name) { bGet(archive, name); }

    // Reads the entry by index; 0 (and no entry) for index -1 or a missing one.
    int bGet(const char* archive, int index);
    // Finds the first entry whose name equals `name` without regard to case;
    // 0, index -1 and size 0 when none.
    int bGet(const char* archive, const char* name);

    int m_nIndex = -1;
    std::string m_sName; // at most 259 characters
    int64_t m_nSize = 0;
};
