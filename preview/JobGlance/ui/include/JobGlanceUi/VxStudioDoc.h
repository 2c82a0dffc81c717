#pragma once
// The preview's tray document: the toolkit's tray document with the
// preview's save rules, display, placement, alignment and unit commands,
// and the tray's behaviours (collision checks, lay-on, automatic layout,
// plane alignment, drawing). It never asks before closing: a modified
// document other than a ".vtf" job tray is saved when it closes, an
// unmodified one is never written.
// Thread rule: main thread.
#include "JobGlanceUi/JobGlanceUiExport.h"

#include "qwgenapp/CQRenderDoc.h"

#include <memory>
#include <string>

class CVxEvents;

class JOBGLANCEUI_API CVxStudioDoc : public CQRenderDoc {
public:
    static constexpr int kBuildTray = 40200;
    static constexpr int kDisplayBoundingBox = 40220;
    static constexpr int kDisplayThickeningBox = 40221;
    static constexpr int kLayoutFirst = 40222; // 40222 .. 40225: one to four views
    static constexpr int kLayoutLights = 40226;
    static constexpr int kLayoutCamera = 40227;
    static constexpr int kProperties = 40230;
    static constexpr int kFillColor = 40231;
    static constexpr int kLayOn = 40232;
    static constexpr int kUnitsMillimetre = 40233;
    static constexpr int kUnitsInch = 40234;
    static constexpr int kSelectPlane = 40240;
    static constexpr int kAlignFirst =
        40241; // 40241 .. 40246: bottom, top, front, back, left, right
    static constexpr int kConstraintsSettings = 40250;
    static constexpr int kPlacementValidation = 40251;
    static constexpr int kAutomaticPlacement = 40252;
    static constexpr int kSection = 40253;
    static constexpr int kDynamicCheck = 40254;

    // Told when a tray opens whose model files are missing or unreadable,
    // one file a line after it.
    static constexpr const char* kUnreadModelsText =
        "These model files of the tray cannot be read; their models stay in the tray "
        "without geometry until the files are back:";

    explicit CVxStudioDoc(CQRenderWinApp* app);
    ~CVxStudioDoc() override;

    bool OnOpenDocument(const char* path) override;
    bool OnSaveDocument(const char* path) override;
    bool SaveModified() override { return true; }
    // The model-insert hook: the preview inserts no models.
    bool InsertModelFiles(const std::vector<std::string>&) override { return false; }
    // Whether a model file of `kilobytes` may be loaded ([LoadModelCheckMemory]
    // of VxStudio.ini): 6 unchecked, 1 when the estimate fits the free
    // memory, else the user's answer (6 yes, 7 no).
    int CheckLoadMemory(long long kilobytes) override;
    // Saves a modified document before it closes, unless it is a job tray
    // (".vtf"); a failed save is reported. False when a save failed.
    bool SaveBeforeClose();
    bool GetDrawBoundingBoxes() const { return m_bDrawBoundingBoxes; }
    bool GetDrawThickeningBoxes() const { return m_bDrawThickeningBoxes; }
    // The plane-pick mode of the plane alignment (scan mask value 2 follows).
    void SetPlaneAlignmentMode(bool on);
    // While planes are picked, selection frames (value 4) and thickening
    // boxes (value 1) are neither drawn nor picked; they come back with the
    // manipulation mode and the display switch when the mode ends.
    void OnPlanePickChanged(bool on) override;
    void OnManipulationModeChanged(int mode) override;
    CVxEvents* GetEvents() const { return m_pEvents.get(); }

    // Micrometres a unit of the unit commands' factors (units a metre).
    static int MicrometresPerUnit(double unitsPerMetre);

private:
    void MapDisplayCommands();
    void MapPlacementCommands();
    void MapAlignmentCommands();
    void MapUnitCommands();
    // Packs the models onto the tray (one undo step) and tells the user
    // when some did not fit.
    void AutomaticPlacement();
    void BuildTray();
    void FillColor();
    void LayOn();
    void ChangeUnits(double unitsPerMetre);
    void UpdateUnits(CQCmdUI& ui, double unitsPerMetre);
    void Align(int axis);
    void OpenSection();
    bool IsTrayFile() const;
    // The tray's model files that are missing or could not be read, each
    // after a line break with its reason; empty when all were read.
    std::string UnreadModels() const;

    std::unique_ptr<CVxEvents> m_pEvents;
    bool m_bDrawBoundingBoxes = false;
    bool m_bDrawThickeningBoxes = false;
    // The selection frames' manipulation mode, kept while planes are picked.
    bool m_bManipulation = true;
    // The user declined to load a model at this open (memory check).
    bool m_bLoadDeclined = false;
};
