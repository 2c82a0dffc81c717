#pragma once
// The record of one node of the light scene graph; its QxNode_ handle owns it.
#include "_QxScene/QxItemID.h"
#include "_QxScene/QxMatrix.h"
#include "_QxScene/QxNodeData.h"

#include <cstdint>
#include <string>
#include <vector>

class QxNode_;

struct QxNodeInfo {
    QxItemID m_ID;           // given by the handle at construction
    int m_nKind = 1;         // 1 group-like node, 2 box, 3 line, 4 mesh
    std::string m_sFileName; // empty when the node inherits its file from an ancestor
    QxMatrix m_Matrix;
    QxNodeData m_Data;
    int m_nVisible = 1;
    std::vector<float> m_Points;      // a line's points or a mesh's vertices, x y z each
    std::vector<int32_t> m_Triangles; // a mesh's triangles, three vertex indices each
    QxNode_* m_pParent = nullptr;
    QxNode_* m_pFirstChild = nullptr;
    QxNode_* m_pLastChild = nullptr;
    QxNode_* m_pPrev = nullptr;
    QxNode_* m_pNext = nullptr;
};
