#pragma once
// Cuts a model into parts along planes. Axis planes given by AddPlanes form a
// grid; each further plane of AddPlane halves every cell again. Both sides of
// every cut are closed by caps sharing the cut's vertices, so a closed model
// gives closed parts. Parts are the non-empty cells, numbered from 1 with x
// fastest, then y, then z (then the further planes). Each part is written as
// a binary STL file when a file-name format is set ("%1" the part number)
// and added to the scene under the parent node when one is set: as the model
// of its file, or as a polygon list without files.
// Thread rule: the scene's thread.
#include "qxscene/QxExport.h"
#include "qxscene/QxPlane.h"
#include "qxscene/QxPolygonList.h"

#include "_QxScene/QxBBox.h"
#include "_QxScene/QxMatrix.h"

#include "LinkBase/QxTypes.h"

#include <memory>
#include <string>
#include <vector>

class QxNode;

class QX_API QxSplit {
public:
    QxSplit();
    ~QxSplit();

    // Planes at box minimum + k * size (k = 1, 2, ...) strictly inside the box
    // on each axis; a size of 0 (or not below the box's extent) adds none on
    // that axis.
    void AddPlanes(const QxBBox& box, const float size[3]);
    void AddPlanes(const QxBBox& box, float sx, float sy, float sz);
    void AddPlane(const QxPlane& plane);
    int GetPlaneCount() const;
    void ClearPlanes();
    void SetFlags(int flags) { m_nFlags = flags; }
    int GetFlags() const { return m_nFlags; }
    // `format` names the part files; "%1" becomes the part number. Empty: no
    // files. The kind 3 (binary STL) is the only one written.
    void SetFilesFormat(const char* format, int kind);
    void SetParentNode(QxNode* parent) { m_pParent = parent; }

    // Cuts `node`'s mesh placed by `matrix` into the planes' frame (null: the
    // node's own frame). Parts added to the scene get the matrix that puts
    // them back where they were cut from. 0 on success; the reason of a
    // failure in GetLastError.
    QxError Split(QxNode* node, const QxMatrix* matrix);

    // The parts of the last split, in the planes' frame.
    int GetPartCount() const { return int(m_Parts.size()); }
    std::shared_ptr<const QxPolygonList> GetPart(int i) const { return m_Parts[std::size_t(i)]; }
    const std::string& GetPartFile(int i) const { return m_PartFiles[std::size_t(i)]; }
    QxNode* GetPartNode(int i) const { return m_PartNodes[std::size_t(i)]; }
    const std::string& GetLastError() const { return m_sError; }

private:
    std::vector<float> m_Axis[3];
    std::vector<QxPlane> m_Planes;
    int m_nFlags = 0;
    std::string m_sFormat;
    QxNode* m_pParent = nullptr;
    std::vector<std::shared_ptr<const QxPolygonList>> m_Parts;
    std::vector<std::string> m_PartFiles;
    std::vector<QxNode*> m_PartNodes;
    std::string m_sError;
};
