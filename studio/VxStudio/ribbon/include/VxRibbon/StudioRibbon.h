#pragma once
// The tray application's ribbon put together: the application menu, the
// tray, model-settings and job-manager categories, the default quick access
// toolbar and the hidden categories, all as the station and the settings
// allow; the tab row's menu buttons rebuilt at each change of category (from
// the main and job-manager menus, edited once), the build-mode group taken in
// and out, the preparation for a tray and the large tooltip pictures.
// Thread rule: main thread.
#include "VxRibbon/RibbonBar.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// What the ribbon's content depends on, read by the program at start.
struct VXRIBBON_API VxRibbonSetup {
    bool multiMaterial = false;   // the application's multi-material mode
    bool advanced = false;        // advanced (professional) mode
    bool mixingPrinter = false;   // a printer that mixes materials
    bool threeMaterials = false;  // a printer that loads three model materials
    bool multiSupport = false;    // several supports
    int materialsSupported = 1;   // model materials the printer loads
    bool jobQueueServer = true;   // false: the local job queue program
    int selectMode = 0;           // the application's select mode
    unsigned enabledModes = 0xFF; // build modes 0-7
    // The short name of a build mode; empty for a mode without one.
    std::function<std::string(int)> modeName;
    // Machine ini, section "Machine Settings".
    bool insertVrml = true, insertAmf = false, insertDxd = false;
    // "VxStudio.ini", section "Quintrel".
    bool withSamples = false, withDebugMenu = false;
    bool tooltipDescriptions = true;
};

// What a tooltip shows as its large picture.
struct VXRIBBON_API VxTipImage {
    enum Kind { None, File, Resource } kind = None;
    std::vector<std::uint8_t> bytes; // a File's bitmap
    int resource = 0;                // a Resource's bitmap id
};

class VXRIBBON_API CVxStudioRibbon {
public:
    // Category data values.
    static constexpr int kTrayData = 5, kModelData = 1, kJobsData = 6;
    static constexpr int kBuildId = 40100;
    // The largest tooltip picture read from a file.
    static constexpr std::size_t kTipImageLimit = 819200;

    explicit CVxStudioRibbon(VxRibbonSetup setup);
    const VxRibbonSetup& Setup() const { return m_Setup; }

    // Builds everything into `bar` (emptied first); the tray category is
    // active.
    void Create(CVxRibbonBar& bar);

    // Activates the category and rebuilds the tab row; false when the
    // category cannot be active.
    bool SetActiveCategory(CVxRibbonBar& bar, int index);

    // For a tray just opened: the tray category active, the galleries back
    // to their first items.
    void PrepareTrayView(CVxRibbonBar& bar, int selectMode);
    // Takes the build-mode group out of the tray-material panel (remove) or
    // puts it back at its front.
    void UpdateModeGroup(CVxRibbonBar& bar, bool remove);
    // The menu galleries of element selection show plane selection or
    // follow the select mode.
    void UpdateSelectModeButtons(CVxRibbonBar& bar, bool planeMode, int selectMode);

    // The ribbon's pictures dropped (the tray, model and job-manager
    // categories' images and the command buttons' menu images), or dropped
    // and taken again.
    void ClearImages(CVxRibbonBar& bar);
    void ResetImages(CVxRibbonBar& bar);

    // The large picture of a tooltip: a recent file's picture (the file
    // beside it with ".bmp", read when at most kTipImageLimit bytes) or the
    // application button's.
    VxTipImage GetTipImage(const CVxRibbonBar& bar, int command) const;

    // The main menu after its edits (loaded at the first activation).
    const CVxRibbonMenuItem& MainMenu() const { return m_MainMenu; }
    const CVxRibbonMenuItem& JobManagerMenu() const { return m_JobMenu; }
    // The build-mode group while it is out of the ribbon.
    const CVxRibbonElement& ModeGroup() const { return m_ModeGroup; }

    // The menus as the program holds them before any edit.
    static CVxRibbonMenuItem LoadMainMenu();
    static CVxRibbonMenuItem LoadJobManagerMenu();
    static CVxRibbonMenuItem LoadStyleMenu();
    // The text of a command as lists show it.
    static std::string CommandText(int command);

private:
    void AddApplicationMenu(CVxRibbonBar& bar);
    void AddTrayCategory(CVxRibbonBar& bar);
    void AddTrayMaterialPanel(CVxRibbonCategory& tray);
    void AddModelCategory(CVxRibbonBar& bar);
    void AddJobsCategory(CVxRibbonBar& bar);
    void AddHiddenCategories(CVxRibbonBar& bar);
    void EditMainMenu();
    void RebuildTabRow(CVxRibbonBar& bar);

    VxRibbonSetup m_Setup;
    CVxRibbonElement m_ModeGroup;
    bool m_bMenusLoaded = false;
    CVxRibbonMenuItem m_MainMenu;
    CVxRibbonMenuItem m_JobMenu;
    bool m_bBuildLooked = false;
    bool m_bHasBuild = false;
    CVxQuickAccessItem m_Build;
    int m_nBuildPlace = 0;
};
