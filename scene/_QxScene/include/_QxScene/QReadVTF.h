#pragma once
// Reads a tray scene file (or the tray inside a pack file) into a tree of light
// scene nodes and the scene attributes. A file that is damaged anywhere (bad
// header, a chunk that cannot be read, a size beyond the data, no "END ")
// gives no tree at all, with the reason in GetError(); the attributes are
// filled only when the whole file was read.
// Thread rule: one thread at a time per reader.
#include "_QxScene/QiProfile.h"
#include "_QxScene/QxNode_.h"
#include "_QxScene/_QxSceneExport.h"

#include <string>

class QXSCENE_API QReadVTF {
public:
    // `attributes` (may be null) receives the scene attributes of the file.
    explicit QReadVTF(QiProfile* attributes) : m_pAttributes(attributes) {}

    // The root of the tree (the caller owns it), or null. `flags` receives bit
    // 0 when the file used the binary form.
    QxNode_* ReadFile(const char* path, unsigned& flags);
    const std::string& GetError() const { return m_sError; }

private:
    QiProfile* m_pAttributes;
    std::string m_sError;
};
