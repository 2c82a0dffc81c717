#pragma once
// Writes a tree of light scene nodes and the scene attributes as a tray scene
// file. The file is written beside its target under a unique name and renamed
// over it, so a failed write leaves any earlier file as it was.
// Thread rule: one thread at a time per writer.
#include "_QxScene/QiProfile.h"
#include "_QxScene/QxNode_.h"
#include "_QxScene/_QxSceneExport.h"

#include <string>

class QXSCENE_API QWriteVTF {
public:
    // `attributes` (may be null) are written as the scene attributes.
    explicit QWriteVTF(const QiProfile* attributes) : m_pAttributes(attributes) {}

    // Flag bit 0 selects the binary form, bit 1 zips the written file in place.
    // 0 on success, -1 on failure (reason in GetError()). The text form cannot
    // carry a line break inside a value: such a tray is refused in that form.
    int WriteFile(const char* path, unsigned flags, const QxNode_* root);
    const std::string& GetError() const { return m_sError; }

private:
    const QiProfile* m_pAttributes;
    std::string m_sError;
};
