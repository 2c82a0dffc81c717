#pragma once
// Model files as meshes: the built-in STL reader, the mesh cache that lets
// every node of one file share one mesh, and the making of model nodes.
// Thread rule: ReadMeshFile and ParseStl from any thread (the cache has its
// own lock); MakeModelNode on the scene's thread.
#include "qxscene/QxPolygonList.h"
#include "qxscene/QxScene.h"

#include <cstddef>
#include <memory>
#include <string>

namespace qxscene {

// Extensions (lower case, no dot) read as models: STL and those of the
// reader plug-ins.
bool IsModelFileExtension(const std::string& ext);
std::string ModelFileExtension(const std::string& path);
// Reads a file of a plug-in's extension into a (detached) model node.
bool ReadWithPlugin(QxNode& model, const std::string& path, std::string& error);

// An STL file's bytes, text or binary (told apart by content as the slicer
// does), as a mesh: every facet kept, corners at the same position welded
// into one vertex. A binary file holding more whole facets than its header
// counts reads them all (trailing all-zero facets are padding); one holding
// fewer is refused. Null with the reason for anything refused.
std::shared_ptr<const QxPolygonList> ParseStl(const unsigned char* data, std::size_t size,
                                              std::string& error);

// The mesh of an STL file, shared with every earlier read of the same path
// while the file is unchanged (same size and modification time); `reread`
// reads the file again whatever the cache holds (and caches that).
std::shared_ptr<const QxPolygonList> ReadMeshFile(const std::string& path, std::string& error,
                                                  bool reread = false);

// A detached model node (1/2) of the file with its geometry child (4/0),
// "OrgFname" set to the path; a plug-in's extension is read by the plug-in.
// Null with the reason when the file cannot be read as a model.
std::unique_ptr<QxNode> MakeModelNode(QxScene& scene, const std::string& path,
                                      const QxNodeData* data, std::string& error,
                                      bool reread = false);

// The cube [0, 1]^3, wound outwards, shared by every box node.
std::shared_ptr<const QxPolygonList> UnitCube();

} // namespace qxscene
