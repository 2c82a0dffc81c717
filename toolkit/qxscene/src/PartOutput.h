#pragma once
// What split and shells do with the meshes they make: write each as a binary
// STL file named by a format ("%1" the part number) and add it to the scene
// under a parent node.
// Thread rule: the scene's thread.
#include "qxscene/QxNode.h"
#include "qxscene/QxPolygonList.h"

#include "MeshCut.h"

#include <memory>
#include <string>
#include <vector>

namespace qxscene {

// A cut mesh as an immutable polygon list (coordinates rounded to float).
std::shared_ptr<const QxPolygonList> ToPolygonList(const CutMesh& mesh);
// A node's mesh (units applied) placed by `matrix`, in double.
CutMesh FromNode(const QxNode& node, const QxMatrix& matrix);
// Writes the mesh as a binary STL (facet normals by winding) through a
// temporary file renamed into place; false with the reason.
bool WriteBinaryStl(const QxPolygonList& mesh, const std::string& path, std::string& error);
// The format with every "%1" replaced by the number.
std::string PartFileName(const std::string& format, int number);
// Writes files and adds nodes for each mesh (numbered from 1); false with the
// reason at the first failure.
bool OutputParts(const std::vector<std::shared_ptr<const QxPolygonList>>& parts,
                 const std::string& format, QxNode* parent, const QxMatrix& placement,
                 std::vector<std::string>& files, std::vector<QxNode*>& nodes, std::string& error);

} // namespace qxscene
