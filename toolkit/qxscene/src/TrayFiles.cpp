/*
 * Converts between the scene's QxNode tree and the light QxNode_ graph that the tray file reader
 * and writer work on. Read builds a detached root from the light graph, linking nodes directly
 * without undo records, and loads model files on the way; LightTree copies the other way and Write
 * passes its result to the writer. Node numbers travel as a data entry under kNumberKey, added by
 * LightTree and taken out again by Read. Both directions descend only into groups.
 */
#include "TrayFiles.h"

#include "MeshFiles.h"
#include "SceneEdit.h"

#include "qxscene/QxPolygonList.h"

#include "_QxScene/QReadVTF.h"
#include "_QxScene/QWriteVTF.h"
#include "_QxScene/QxNode_.h"

#include <cstdlib>
#include <cstring>

namespace {

static_assert(sizeof(QxPolygonList::Triangle) == 3 * sizeof(int32_t),
              "triangles are copied to and from the tray file's index triples");

// The node number a tray file gave a node; 0 for none or a bad one.
int QxTrayNumber(QxNodeData& data) {
    std::string text;
    if (data.GetUserData(QxTrayFiles::kNumberKey, text) != 0)
        return 0;
    // Taken out even when its text turns out bad, so the entry does not stay among the node's own
    // data.
    data.RemoveUserData(QxTrayFiles::kNumberKey);
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    // The whole text must be a positive number: "12" gives 12, while "12x", "0" and "-3" give 0. A
    // number too long for strtol comes back as its largest value and is refused by the upper
    // bound.
    return (end != text.c_str() && *end == 0 && n > 0 && n < INT32_MAX) ? int(n) : 0;
}

} // namespace

// The light graph's kinds: 1 with a file a model, 1 without one a group, 2 a
// box, 3 a line, 4 a mesh of no file.
std::unique_ptr<QxNode> QxTrayFiles::Read(QxScene& scene, const char* path, QiProfile& attributes,
                                          unsigned& format, std::string& error) {
    QReadVTF reader(&attributes);
    unsigned flags = 0;
    std::unique_ptr<QxNode_> light(reader.ReadFile(path, flags));
    if (!light) {
        error = reader.GetError();
        return nullptr;
    }
    // Set only after a successful read, so on failure the caller's format is untouched.
    format = flags;
    std::unique_ptr<QxNode> root =
        QxSceneEdit::MakeNode(scene, QxNode::kTypeGroup, QxNode::kSubRoot);
    root->m_sFileName = path;
    root->m_Data = light->Data();
    // Called only to strip the entry; the root's number is set to 0 whatever the file says.
    QxTrayNumber(root->m_Data);
    root->m_nNumber = 0;
    struct Walk {
        QxScene& scene;
        void Children(const QxNode_& from, QxNode& into) {
            for (const QxNode_* c = from.GetFirstChild(); c; c = c->GetNextNode()) {
                std::unique_ptr<QxNode> node = One(*c);
                node->m_pParent = &into;
                QxNode* added = node.get();
                into.m_Children.push_back(std::move(node));
                // A model's children are not taken from the tray, because they come from the
                // model's own file.
                if (added->m_nSubType == QxNode::kSubGroup)
                    Children(*c, *added);
            }
        }
        std::unique_ptr<QxNode> One(const QxNode_& from) {
            // A copy, since taking the number out changes the data and the light graph is const
            // here.
            QxNodeData data = from.Data();
            const int number = QxTrayNumber(data);
            std::unique_ptr<QxNode> node;
            if (from.Kind() == 2) {
                node = QxSceneEdit::MakeNode(scene, QxNode::kTypeBox, 0);
                // The box's mesh is not stored in the tray; every box shares the unit cube's shape
                // and differs by its matrix.
                node->m_pMesh = qxscene::UnitCube();
                node->m_Data = data;
            } else if (from.Kind() == 4) {
                node = QxSceneEdit::MakeNode(scene, QxNode::kTypePolygonList, 0);
                // The file holds a flat list of indices, three to a triangle: 12 of them make 4
                // triangles. The copy below is sized by whole triangles, so a leftover index is
                // not read.
                std::vector<QxPolygonList::Triangle> triangles(from.GetInfo()->m_Triangles.size() /
                                                               3);
                std::memcpy(triangles.data(), from.GetInfo()->m_Triangles.data(),
                            triangles.size() * sizeof(QxPolygonList::Triangle));
                node->m_pMesh = std::make_shared<const QxPolygonList>(from.GetInfo()->m_Points,
                                                                      std::move(triangles));
                node->m_Data = data;
            } else if (from.Kind() == 3) {
                node = QxSceneEdit::MakeNode(scene, QxNode::kTypePolyLine, 0);
                node->m_pLine =
                    std::make_shared<const std::vector<float>>(from.GetInfo()->m_Points);
                node->m_Data = data;
            } else if (!from.OwnFileName().empty()) {
                std::string why;
                const std::string& file = from.OwnFileName();
                // A model the load check refuses stays in the tray unread.
                const bool load = scene.MayLoad(file, why);
                if (qxscene::ModelFileExtension(file) == "stl") {
                    // A refused or unreadable file gives a null mesh, and the model then stands
                    // without a geometry child but keeps its path and data, so saving the tray
                    // again does not lose it.
                    node = QxSceneEdit::MakeModel(scene, file,
                                                  load ? qxscene::ReadMeshFile(file, why) : nullptr,
                                                  &data, false);
                } else {
                    // The model exists before the plug-in runs and is what the plug-in fills, so
                    // it stays in the tree whether or not the reading succeeds.
                    node = QxSceneEdit::MakeModel(scene, file, nullptr, &data, false);
                    if (load && qxscene::IsModelFileExtension(qxscene::ModelFileExtension(file)))
                        qxscene::ReadWithPlugin(*node, file, why);
                }
            } else {
                node = QxSceneEdit::MakeNode(scene, QxNode::kTypeGroup, QxNode::kSubGroup);
                node->m_Data = data;
            }
            QxMatrix m;
            from.GetPropertyMatrix(m);
            node->m_Matrix = m;
            node->m_bVisible = from.GetVisibleFlag() != 0;
            node->m_nNumber = number;
            return node;
        }
    } walk{scene};
    walk.Children(*light, *root);
    return root;
}

std::unique_ptr<QxNode_> QxTrayFiles::LightTree(const QxScene& scene, const std::string& trayPath) {
    struct Walk {
        static void Children(const QxNode& from, QxNode_& into) {
            for (const auto& c : from.m_Children) {
                // Skips the whole subtree below a view-only node too.
                if (c->m_bViewOnly)
                    continue;
                auto record = std::make_unique<QxNodeInfo>();
                if (c->m_nType == QxNode::kTypeBox) {
                    record->m_nKind = 2;
                } else if (c->m_nType == QxNode::kTypePolyLine && c->m_pLine) {
                    // A line without points data, like a polygon list without a mesh, matches no
                    // branch here and is left out by the group test at the end.
                    record->m_nKind = 3;
                    record->m_Points = *c->m_pLine;
                } else if (c->m_nType == QxNode::kTypePolygonList && c->m_pMesh) {
                    // A polygon list of no file (parts kept in the tray,
                    // primitives): its mesh goes into the tray file.
                    record->m_nKind = 4;
                    record->m_Points = c->m_pMesh->Vertices();
                    const auto& t = c->m_pMesh->Triangles();
                    // Three indices a triangle, so 4 triangles make 12; the size assertion at the
                    // top allows the plain memory copy.
                    record->m_Triangles.resize(t.size() * 3);
                    std::memcpy(record->m_Triangles.data(), t.data(),
                                record->m_Triangles.size() * sizeof(int32_t));
                } else if (c->m_nType != QxNode::kTypeGroup) {
                    continue;
                }
                // The file name is what tells a model from a group in Read, so a group is written
                // with an empty one.
                record->m_sFileName = c->IsModel() ? c->m_sFileName : std::string();
                record->m_Matrix = c->m_Matrix;
                record->m_Data = c->m_Data;
                // Goes into the record's copy of the data, so the scene's node does not gain the
                // entry.
                record->m_Data.SetUserData(kNumberKey, std::to_string(c->m_nNumber).c_str());
                record->m_nVisible = c->m_bVisible ? 1 : 0;
                auto* node = new QxNode_(std::move(record));
                node->SetParentNode(&into, QxNode_::kAfterLast);
                // The children of a model are not written, as Read gets them from the model's file
                // again.
                if (c->m_nSubType == QxNode::kSubGroup)
                    Children(*c, *node);
            }
        }
    };
    const QxNode& root = *scene.GetFirstTopNode();
    auto record = std::make_unique<QxNodeInfo>();
    record->m_sFileName = trayPath;
    // The root's data is copied without a number entry, as Read gives the root number 0 anyway.
    record->m_Data = root.m_Data;
    auto light = std::make_unique<QxNode_>(std::move(record));
    Walk::Children(root, *light);
    return light;
}

bool QxTrayFiles::Write(const QxScene& scene, const std::string& path, unsigned format,
                        std::string& error) {
    std::unique_ptr<QxNode_> light = LightTree(scene, path);
    QWriteVTF writer(&scene.Attributes());
    if (writer.WriteFile(path.c_str(), format, light.get()) != 0) {
        error = writer.GetError();
        return false;
    }
    return true;
}
