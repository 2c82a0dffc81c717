#pragma once
// The tray document's listener that keeps its scene tree sound and telling:
// - a node moved into or out of an assembly, or added, takes the assembly
//   marks of where it now stands;
// - a group that a deletion left without children is removed with it;
// - the model tree shows each model by its material (with its coating's
//   colour when coated), by its colour, or by its role in an assembly, as
//   "VxStudio.ini" [VxOptions] "UseMaterialIcons" says (2 material, 4
//   assembly role, 1 and 3 colour, else the toolkit's own icons), and a
//   node's "qrname" user data as its name.
// Thread rule: main thread (the scene's).
#include "qxscene/QxEvents.h"

#include <vector>

class CVxTreeEvents : public QxEvents {
public:
    explicit CVxTreeEvents(QxScene* scene);

    int OnNodeChangingParent(QxNode* node, QxNode* newParent) override;
    void OnNodeChangedParent(QxNode* node) override;
    void OnNodeAdded(QxNode* node) override;
    void OnNodeDelete(QxNode* node) override;
    void OnNodeDeleteEnd() override;
    int OnGetNodeItemTemplateName(QxNode* node, std::string& name) override;
    int OnGetNodeName(QxNode* node, std::string& name) override;

    // The icon mode of the model tree ("UseMaterialIcons", default 2).
    static int IconMode();

private:
    bool m_bCrossesAssembly = false;
    // Groups a deletion may leave empty, by node number (a number never
    // outlives its node's removal unnoticed: the walk finds it again).
    std::vector<int> m_PendingGroups;
};
