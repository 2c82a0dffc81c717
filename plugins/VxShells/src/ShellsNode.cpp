/*
 * Separates one model into its shells as one undo step and decides where the pieces end up. The
 * constructor takes the settings from the profile, the two folder methods prepare the names for
 * files, and Separate does the work through the m_Shells toolkit object. Separate sets the model's
 * matrix to the identity, cuts, and then either moves the shells and their assembly to the model's
 * old place or undoes its own changes. m_nMode steers all of it: 0 gives the shells no parent, 1
 * uses no file format, and 2 removes the model afterwards.
 */
#include "VxShells/VxShells.h"

#include "VxGen/VxModes.h"
#include "VxGen/VxNodes.h"
#include "VxGen/VxProfile.h"
#include "VxSplit/VxSplit.h"

#include "qxscene/QxScene.h"
#include "qxscene/QxSelectRule.h"

#include <vector>

namespace shells_node {

constexpr const char* kDefaultFormat = "${Dir}/${File}_Shell${ID}.${Ext}";

} // namespace shells_node

// The empty entry at index 0 lets the numbers start at 1; ids outside 1 to 5, such as 0 or 6, give
// an empty string instead of reading past the table.
const char* VxShellsString(int id) {
    static const char* const kStrings[] = {
        "",
        "Select a destination directory.",
        "The destination folder is read only.\nPlease select another folder.",
        "The destination folder already exist.\nOverwrite anyway?",
        "The node is partialy loaded. Would you like to fully load it?",
        "Split to Shells",
    };
    return id >= 1 && id <= 5 ? kStrings[id] : "";
}

CShellsNode::CShellsNode(QxNode* node)
    : m_nMode(VxGetProfileInt("VxShells", "Mode", 2)),
      m_nFlags(unsigned(VxGetProfileInt("VxShells", "Flags", 4))),
      m_fEpsilon(VxGetProfileFloat("VxShells", "Epsilon", 0.0001f)), m_pNode(node) {}

std::string CShellsNode::FilesFormat(const std::string& folder) const {
    if (m_nMode == 1)
        return {};
    // The expansion takes the folder by non-const reference, so it gets a copy. With the default
    // format, folder "/out" and model file "two.stl" give "/out/two_Shell%1.stl".
    std::string dir = folder;
    return VxExpandFilesFormat(m_pNode, "VxShells", shells_node::kDefaultFormat, dir, true);
}

// The result comes back through the reference: the folder form stores the folder of the node's
// file there. It stays empty in mode 1 and for a node without a model file.
std::string CShellsNode::InitialFolder() const {
    std::string folder;
    if (m_nMode != 1)
        VxExpandFilesFormat(m_pNode, "VxShells", shells_node::kDefaultFormat, folder, false);
    return folder;
}

// False for a missing node, a failed cut, or a parent that received no shells. After a success in
// mode 2 m_pNode is null, so a second call returns false at once.
bool CShellsNode::Separate(const char* format) {
    m_nAdded = 0;
    if (!m_pNode)
        return false;
    QxNode* model = m_pNode;
    QxScene* scene = model->GetScene();
    QxBatchCommands batch(scene, VxShellsString(5));
    QxMatrix remembered;
    if (model->GetPropertyMatrix(remembered, 1) != QxErrorNone)
        remembered = QxMatrix();
    // The box has to be measured before the matrix is reset, since its minX and minY are what a
    // new assembly is aligned to at the end.
    QxBBox modelBox;
    model->GetPropertyBoundingBox(modelBox, 0);
    model->SetPropertyMatrix(QxMatrix());
    const bool selected = scene->IsSelectedNode(model);

    QxNode* parent = nullptr;
    QxNode* made = nullptr;
    QxNode* origin = model->GetParentNode();
    // With a parent the shells become nodes in the scene. An assembly already around the model is
    // reused; otherwise a new one is made, hidden until its shells are in place. In mode 0 both
    // pointers stay null.
    if (m_nMode != 0) {
        if (bVxIsAssemblyNode(origin, true)) {
            parent = origin;
        } else {
            std::string name;
            model->GetNodeName(name);
            made = pVxAddAssemblyNode(model, name.c_str());
            if (!made) {
                model->SetPropertyMatrix(remembered);
                return false;
            }
            made->Hide();
            parent = made;
        }
    }
    m_Shells.SetFlags(int(m_nFlags));
    m_Shells.SetFilesFormat(format ? format : "", 3);
    m_Shells.SetParentNode(parent);
    m_Shells.SetEpsilon(m_fEpsilon);
    // Automatic layout and lay-on would be free to move the new nodes while their places are being
    // worked out, so both are off until the end, where the earlier modes are put back on success
    // and failure alike.
    const int layout = eVxSetAutoLayoutMode(0);
    const int layOn = eVxSetAutoLayOnMode(0);
    const bool done = m_Shells.Shells(model) == QxErrorNone;
    std::vector<QxNode*> shells;
    for (int i = 0; i < m_Shells.GetShellCount(); ++i)
        if (QxNode* shell = m_Shells.GetShellNode(i))
            shells.push_back(shell);

    // A cut that reports success but yields no shell nodes still counts as failed when a parent
    // was waiting for them; without a parent the toolkit's result decides alone.
    const bool ok = done && (!parent || !shells.empty());
    if (!ok) {
        for (QxNode* shell : shells)
            shell->RemoveNode();
        if (made) {
            // The model goes back where it stood before the assembly goes:
            // removing the assembly with the model inside would lose it.
            model->SetParentNode(origin, made);
            made->RemoveNode();
        }
        model->SetPropertyMatrix(remembered);
    } else {
        for (QxNode* shell : shells) {
            QxMatrix m;
            shell->GetPropertyMatrix(m, 1);
            if (made) {
                QxMatrix assembly;
                if (made->GetPropertyMatrix(assembly, 1) != QxErrorNone)
                    assembly = QxMatrix();
                // Dividing by the assembly's matrix expresses the shell relative to the assembly,
                // so that moving the assembly later carries the shell along.
                shell->SetPropertyMatrix(m / assembly);
            } else if (parent) {
                // The shells were cut at the model's frame set to the
                // identity: inside an existing assembly they take the
                // model's place.
                m *= remembered;
                shell->SetPropertyMatrix(m);
            }
            if (parent)
                bVxSetAssemblyChildNode(shell);
        }
        if (m_nMode == 2) {
            model->RemoveNode();
            m_pNode = nullptr;
        } else if (!made) {
            // Inside a new assembly the assembly carries the model's place.
            model->SetPropertyMatrix(remembered);
        }
        QxSelectRule* previous = QxSelectRule::GetCurrent();
        const std::string previousName = previous ? previous->GetName() : std::string();
        QxSelectRule::SetCurrent("unit");
        if (made) {
            QxBBox box;
            // The box is taken under the model's old matrix, and the difference of the lower x and
            // y corners is then removed. If it starts at x 12 and the model started at x 10, the
            // assembly moves by -2; z is left alone.
            made->GetPropertyBoundingBox(box, 0, &remembered);
            QxMatrix m = remembered;
            m.Translate(-(box.minX - modelBox.minX), -(box.minY - modelBox.minY), 0);
            made->SetPropertyMatrix(m);
            made->Show();
            if (selected)
                scene->SelectNode(made);
        } else if (parent) {
            // Inside an existing assembly the shells are selected whether or not the model was,
            // under the "unit" rule set above.
            for (QxNode* shell : shells)
                scene->SelectNode(shell, 1);
        }
        QxSelectRule::SetCurrent(previousName.c_str());
        m_nAdded = int(shells.size());
    }
    eVxSetAutoLayoutMode(layout);
    eVxSetAutoLayOnMode(layOn);
    return ok;
}
