#pragma once
// Tray files of a toolkit scene, through the light scene graph's reader and
// writer: a read tray becomes toolkit nodes (models load their meshes), and a
// scene is written as the light graph's nodes. Node numbers travel in the
// node attribute "QxNumber", so item ids survive a save and an open.
// Polygon-list nodes of their own (not a model's mesh) have no place in a
// tray file and are left out.
// Thread rule: the scene's thread.
#include "qxscene/QxScene.h"

#include "_QxScene/QiProfile.h"
#include "_QxScene/QxNode_.h"

#include <memory>
#include <string>

class QxTrayFiles {
public:
    // The key of the node number in tray files.
    static constexpr const char* kNumberKey = "QxNumber";

    // The root of the tray's nodes (detached, numbered as the file says), its
    // attributes and form; null with the reason when the tray cannot be read.
    // A model whose file cannot be read stays in the tree without a mesh, so
    // saving the tray again loses nothing.
    static std::unique_ptr<QxNode> Read(QxScene& scene, const char* path, QiProfile& attributes,
                                        unsigned& format, std::string& error);
    static bool Write(const QxScene& scene, const std::string& path, unsigned format,
                      std::string& error);
    // The scene as light scene nodes, the root naming `trayPath`.
    static std::unique_ptr<QxNode_> LightTree(const QxScene& scene, const std::string& trayPath);
};
