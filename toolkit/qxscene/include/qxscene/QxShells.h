#pragma once
// Separates a model into its shells: the bodies of its mesh. Flag bit 0
// joins triangles only through shared edges (else through shared vertices);
// bit 2 (the default, 4) keeps a body that lies inside another's closed
// volume with that body, so a cavity stays with its wall. Corners closer than
// the epsilon (0.0001) are one vertex. Shells are numbered from 1 by their
// first triangle and written and added like the parts of QxSplit.
// Thread rule: the scene's thread.
#include "qxscene/QxExport.h"
#include "qxscene/QxPolygonList.h"

#include "LinkBase/QxTypes.h"

#include <memory>
#include <string>
#include <vector>

class QxNode;

class QX_API QxShells {
public:
    static constexpr int kEdgesOnly = 1;
    static constexpr int kKeepInside = 4;

    void SetFlags(int flags) { m_nFlags = flags; }
    int GetFlags() const { return m_nFlags; }
    void SetEpsilon(double epsilon) { m_dEpsilon = epsilon > 0 ? epsilon : 0; }
    void SetFilesFormat(const char* format, int kind);
    void SetParentNode(QxNode* parent) { m_pParent = parent; }

    // Separates `node`'s mesh (in the node's own frame); 0 on success, the
    // reason of a failure in GetLastError.
    QxError Shells(QxNode* node);

    int GetShellCount() const { return int(m_Shells.size()); }
    std::shared_ptr<const QxPolygonList> GetShell(int i) const { return m_Shells[std::size_t(i)]; }
    const std::string& GetShellFile(int i) const { return m_Files[std::size_t(i)]; }
    QxNode* GetShellNode(int i) const { return m_Nodes[std::size_t(i)]; }
    const std::string& GetLastError() const { return m_sError; }

    // The shells of a mesh as triangle index lists (no scene involved).
    static std::vector<std::vector<int32_t>> Separate(const QxPolygonList& mesh, int flags,
                                                      double epsilon);

private:
    int m_nFlags = kKeepInside;
    double m_dEpsilon = 0.0001;
    std::string m_sFormat;
    QxNode* m_pParent = nullptr;
    std::vector<std::shared_ptr<const QxPolygonList>> m_Shells;
    std::vector<std::string> m_Files;
    std::vector<QxNode*> m_Nodes;
    std::string m_sError;
};
