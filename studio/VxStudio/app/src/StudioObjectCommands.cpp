// The main menu's commands of the models' placement and of the windows:
// Flip and Mirror of the selected models, the tray's properties, the
// machine's settings, the cascade and tile of the tray windows, and the
// loaded materials' line.
#include "StudioApp.h"
#include "StudioDialogs.h"
#include "StudioTrayDoc.h"
#include "VarnoMainFrame.h"

#include "VxBuildProperies/MainFrame_Var.h"
#include "VxBuildProperies/VxBuildProperies.h"
#include "VxGen/VxBoxes.h"
#include "VxGen/VxNodes.h"
#include "VxGen/VxProfile.h"
#include "qwgenapp/CQOptionsDialog.h"
#include "qxscene/QxBatchCommands.h"
#include "qxscene/QxNode.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTabWidget>

#include <vector>

namespace studio_object_commands {

constexpr int kTrayProperties = 30300, kMachineSettings = 30301, kMirrorX = 30404, kMirrorZ = 30406,
              kFlipX = 30417, kFlipZ = 30419, kCascade = 57648, kTile = 57650,
              kLoadedMaterials = 40324;

// The selected models that no selected node holds: each moves once.
std::vector<QxNode*> SelectedTops(const QxScene& scene) {
    std::vector<QxNode*> out;
    for (QxNode* n = scene.GetFirstSelectedNode(); n; n = scene.GetNextSelectedNode(n)) {
        if (!bVxIsObjectNode(n) || n->GetType() != QxNode::kTypeGroup || !n->GetParentNode())
            continue;
        bool inside = false;
        for (QxNode* a = n->GetParentNode(); a && !inside; a = a->GetParentNode())
            inside = scene.IsSelectedNode(a);
        if (!inside)
            out.push_back(n);
    }
    return out;
}

// Applies `onTray` (a transform of the tray frame) to `node`: its own
// matrix takes the change through its parent's frame.
bool TransformOnTray(QxNode* node, const QxMatrix& onTray) {
    QxMatrix parent;
    if (QxNode* p = node->GetParentNode())
        parent = p->GetTrayMatrix();
    QxMatrix own;
    node->GetPropertyMatrix(own);
    QxMatrix moved = own;
    moved *= parent;
    moved *= onTray;
    return node->SetPropertyMatrix(moved / parent) == QxErrorNone;
}

// Scaling by (sx, sy, sz) about the middle of `box`: with two of them -1 a
// half turn about the third axis, with one of them -1 a mirror across it.
QxMatrix AboutMiddle(const QxBBox& box, float sx, float sy, float sz) {
    const float cx = (box.minX + box.maxX) / 2, cy = (box.minY + box.maxY) / 2,
                cz = (box.minZ + box.maxZ) / 2;
    QxMatrix m;
    m.Translate(-cx, -cy, -cz);
    m.Scale(sx, sy, sz);
    m.Translate(cx, cy, cz);
    return m;
}

} // namespace studio_object_commands

void CStudioTrayDoc::MapObjectCommands() {
    using namespace studio_object_commands;
    const auto anySelected = [this](CQCmdUI& ui) {
        ui.Enable(!EngineJobRunning() && !SelectedTops(GetScene()).empty());
    };
    // Flip: each selected model turned half round about the axis through
    // the middle of its own box. Its box stays where it was, so it stands
    // on the tray floor as before.
    MapCommand(
        kFlipX,
        [this](int id) {
            QxScene& scene = GetScene();
            const int axis = id - kFlipX;
            const char* names[] = {"Flip X", "Flip Y", "Flip Z"};
            bool moved = false;
            {
                QxBatchCommands batch(&scene, names[axis]);
                for (QxNode* n : SelectedTops(scene)) {
                    QxBBox box;
                    if (n->GetPropertyBoundingBox(box, 0) != QxErrorNone)
                        continue;
                    moved =
                        TransformOnTray(n, AboutMiddle(box, axis == 0 ? 1 : -1, axis == 1 ? 1 : -1,
                                                       axis == 2 ? 1 : -1)) ||
                        moved;
                }
            }
            if (moved)
                SetModifiedFlag(true);
            UpdateAllViews();
        },
        anySelected, kFlipZ);
    // Mirror: the selection as a whole mirrored across the plane through
    // the middle of its box; the models' faces keep facing outwards (the
    // mesh's writers and the slicer turn the triangles of a mirroring
    // placement round).
    MapCommand(
        kMirrorX,
        [this](int id) {
            QxScene& scene = GetScene();
            const int axis = id - kMirrorX;
            const char* names[] = {"Mirror X", "Mirror Y", "Mirror Z"};
            const std::vector<QxNode*> tops = SelectedTops(scene);
            QxBBox all;
            bool any = false;
            for (QxNode* n : tops) {
                QxBBox box;
                if (n->GetPropertyBoundingBox(box, 0) != QxErrorNone)
                    continue;
                if (!any)
                    all = box;
                all.minX = std::min(all.minX, box.minX), all.maxX = std::max(all.maxX, box.maxX);
                all.minY = std::min(all.minY, box.minY), all.maxY = std::max(all.maxY, box.maxY);
                all.minZ = std::min(all.minZ, box.minZ), all.maxZ = std::max(all.maxZ, box.maxZ);
                any = true;
            }
            if (!any)
                return;
            const QxMatrix mirror =
                AboutMiddle(all, axis == 0 ? -1 : 1, axis == 1 ? -1 : 1, axis == 2 ? -1 : 1);
            bool moved = false;
            {
                QxBatchCommands batch(&scene, names[axis]);
                for (QxNode* n : tops)
                    moved = TransformOnTray(n, mirror) || moved;
            }
            if (moved)
                SetModifiedFlag(true);
            UpdateAllViews();
        },
        anySelected, kMirrorZ);
    MapCommand(
        kTrayProperties, [this](int) { OnTrayProperties(); },
        [this](CQCmdUI& ui) { ui.Enable(IsTrayFile()); });
}

void CStudioTrayDoc::OnTrayProperties() {
    // What the tray is: its size (the tray's box less the margins the
    // placement keeps), the printer's resolution and layer, its models.
    QDialog dialog(m_pStudio->Frame());
    dialog.setWindowTitle("Tray Properties");
    dialog.setObjectName("trayProperties");
    auto* form = new QFormLayout(&dialog);
    const auto row = [&](const char* label, const char* name, const QString& value) {
        auto* text = new QLabel(value, &dialog);
        text->setObjectName(name);
        form->addRow(label, text);
    };
    QxScene& scene = GetScene();
    QxBBox box;
    if (bVxGetTrayBoundingBox(&scene, box, true)) {
        const float x = box.maxX - box.minX - VxGetProfileFloat("VxConstraints", "TrayOffsetX", 0),
                    y = box.maxY - box.minY - VxGetProfileFloat("VxConstraints", "TrayOffsetY", 0),
                    z = box.maxZ - box.minZ - VxGetProfileFloat("VxConstraints", "TrayOffsetZ", 0);
        row("Tray size:", "traySize",
            QString("%1 x %2 x %3 mm").arg(x, 0, 'f', 1).arg(y, 0, 'f', 1).arg(z, 0, 'f', 1));
    } else {
        row("Tray size:", "traySize", "no tray template");
    }
    if (const MainFrame_Var* build = GetMainFrmVar()) {
        row("Resolution:", "resolution",
            QString("%1 x %2 dpi").arg(double(build->BuildResX)).arg(double(build->BuildResY)));
        row("Layer:", "layer", QString("%1 mm").arg(double(build->ResolutionZ), 0, 'f', 4));
    }
    const StationInfo& station = Station();
    row("Printer:", "printer", QString::fromStdString(station.machineName));
    int models = 0;
    if (QxNode* top = scene.GetFirstTopNode())
        for (QxNode* n = top->GetFirstChild(); n; n = n->GetNextNode())
            models += bVxIsObjectNode(n) ? 1 : 0;
    row("Models:", "models", QString::number(models));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    form->addRow(buttons);
    dialog.exec();
}

void CVarnoMainFrame::MapWindowCommands() {
    using namespace studio_object_commands;
    // The tray windows laid over each other or side by side; with none
    // open there is nothing to arrange.
    const auto anyWindow = [this](CQCmdUI& ui) {
        bool any = false;
        for (QMdiSubWindow* sub : GetMdiArea()->subWindowList())
            any = any || sub->isVisible();
        ui.Enable(any);
    };
    MapCommand(
        kCascade, [this](int) { GetMdiArea()->cascadeSubWindows(); }, anyWindow);
    MapCommand(
        kTile, [this](int) { GetMdiArea()->tileSubWindows(); }, anyWindow);
    // The loaded materials' line of the menu is a text to read, drawn by
    // the frame; choosing it does nothing, and it is never greyed.
    MapCommand(
        kLoadedMaterials, [](int) {}, [](CQCmdUI& ui) { ui.Enable(true); });
}

void CVarnoStudioApp::MapMachineSettings() {
    using namespace studio_object_commands;
    // The machine's settings as the options' "Settings" page keeps them
    // (placement distance, lay-on, loading), in the options dialog.
    MapCommand(studio_object_commands::kMachineSettings, [this](int) {
        CQOptionsDialog dialog(Frame());
        dialog.setWindowTitle("Machine Settings");
        if (auto* tabs = dialog.findChild<QTabWidget*>())
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->tabText(i) == "Settings")
                    tabs->setCurrentIndex(i);
        if (dialog.exec() == QDialog::Accepted)
            if (CVarnoMainFrame* frame = Frame())
                frame->UpdateRibbon();
    });
}
