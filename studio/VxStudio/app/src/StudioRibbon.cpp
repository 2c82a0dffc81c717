#include "StudioCommands.h"

#include "VxRibbon/RibbonBar.h"

#include "qwgenapp/CQCommandIds.h"

namespace studio_ribbon {

struct Item {
    int id;
    RibbonKind kind;
    const char* text;
    const char* tooltip;
    const char* description;
};

void AddPanel(CVxRibbonCategory& c, const char* name, std::initializer_list<Item> items) {
    CVxRibbonPanel& p = c.panels.emplace_back();
    p.name = name;
    for (const Item& i : items) {
        CVxRibbonElement& e = p.elements.emplace_back();
        e.id = i.id;
        e.kind = i.kind;
        e.text = i.text;
        e.tooltip = i.tooltip;
        e.description = i.description;
    }
}

} // namespace studio_ribbon

void BuildStudioRibbon(CVxRibbonBar& bar) {
    using namespace studio_cmd;
    using studio_ribbon::AddPanel;
    constexpr RibbonKind B = RibbonKind::Button, C = RibbonKind::Check, K = RibbonKind::Combo;
    CVxRibbonCategory& tray = bar.AddCategory("Tray", kTrayCategory);
    AddPanel(
        tray, "File",
        {{qxcmd::kFileNew, B, "New", "New", "Create a new tray"},
         {qxcmd::kFileOpen, B, "Open", "Open", "Open an existing tray"},
         {qxcmd::kFileSave, B, "Save", "Save", "Save the active tray"},
         {qxcmd::kFileSaveAs, B, "Save As", "Save As", "Save the active tray with a new name"},
         {kExportPackedJob, B, "Export Packed Job", "Export Packed Job",
          "Pack the tray with its models into one file"},
         {kImportPackedJob, B, "Import Packed Job", "Import Packed Job", "Open a packed tray"}});
    AddPanel(tray, "Insert",
             {{kInsert, B, "Insert", "Insert", "Insert models on the tray"},
              {kImportAmf, B, "Import AMF", "Import AMF Model", "Import AMF Model"},
              {kImportVrml, B, "Import VRML", "Import VRML Model", "Import VRML Model"}});
    AddPanel(
        tray, "Materials",
        {{kMaterial1, K, "Model Material", "Model Material", "The tray's model material"},
         {kMaterial2, K, "Second Material", "Second Material", "The tray's second model material"},
         {kMaterial3, K, "Third Material", "Third Material", "The tray's third model material"},
         {kSupportMaterial, K, "Support", "Support", "The tray's support material"}});
    AddPanel(tray, "Placement",
             {{kAutomaticPlacement, B, "Automatic Placement", "Automatic Placement",
               "Arrange the models on the tray"},
              {kPlacementValidation, B, "Placement Validation", "Placement Validation",
               "Check the models' placement on the tray"},
              {kEstimate, B, "Estimate", "Estimate Consumtions",
               "Estimate the time and material of the tray"}});
    AddPanel(tray, "Build", {{kBuild, B, "Build", "Build", "Send the tray to the job queue"}});
    AddPanel(tray, "Edit",
             {{qxcmd::kEditUndo, B, "Undo", "Undo", "Undo the last action"},
              {qxcmd::kEditRedo, B, "Redo", "Redo", "Redo the previously undone action"},
              {kDelete, B, "Delete", "Delete", "Delete the selected object"},
              {kSelectAll, B, "Select All", "Select All", "Select the entire document"},
              {kLockOrientation, C, "Lock Orientation", "Lock Orientation",
               "Keep the selected models' orientation"},
              {kFindFile, B, "Find File", "Find File", "Show the model's file in its folder"}});
    AddPanel(tray, "View",
             {{kZoomTray, B, "Zoom Tray", "Zoom Tray", "Show the whole tray"},
              {kZoomWorkArea, B, "Zoom Work Area", "Zoom Work Area", "Show the models"},
              {kZoomObject, B, "Zoom Object", "Zoom Object", "Show the selection"},
              {kSingleView, C, "Single View", "Single View", "Layout - Single View"},
              {kFourViews, B, "4 Views", "4 Views", "Layout - 4 Views"},
              {kDisplayTray, C, "Display Tray", "Display Tray", "Show or hide the tray"}});
    AddPanel(
        tray, "Properties",
        {{kBuildProperties, B, "Build Properties", "Build Properties",
          "Which build modes the tray may take"},
         {kDefaultProperties, B, "Default Properties", "Default Properties",
          "The station's default build and grid styles"},
         {kAdvancedProperties, B, "Advanced Properties", "Advanced Properties",
          "Build style, grid style, hollowing and orientation lock of the model"},
         {kTransform, B, "Transform", "Transform", "Move, turn and scale the selected models"}});
    AddPanel(tray, "Application",
             {{kAppAbout, B, "About", "About", "Program information"},
              {kHelpTopics, B, "Help", "Contents and Index", "Open the help"},
              {kExitJobManager, B, "Exit Zuz Erevevu", "Exit Zuz Erevevu",
               "Close this program and the job queue program, then start this one again"}});
    // The job manager's category: its frame is empty until the job
    // manager's views come.
    CVxRibbonCategory& jobs = bar.AddCategory("Job Manager", kJobManagerCategory);
    AddPanel(jobs, "Jobs", {});
}
