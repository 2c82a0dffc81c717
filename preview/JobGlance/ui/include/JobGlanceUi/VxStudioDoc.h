#pragma once
// The preview's tray document: the toolkit's tray document with the
// preview's save rules, display and placement commands, and the tray's
// placement behaviours (collision checks, lay-on, automatic layout). It never asks before closing:
// a modified document other than a ".vtf" job tray is saved when it closes,
// an unmodified one is never written.
// Thread rule: main thread.
#include "JobGlanceUi/JobGlanceUiExport.h"

#include "qwgenapp/CQRenderDoc.h"

class JOBGLANCEUI_API CVxStudioDoc : public CQRenderDoc {
public:
    static constexpr int kDisplayBoundingBox = 40220;
    static constexpr int kLayoutFirst = 40222; // 40222 .. 40225: one to four views
    static constexpr int kPlacementValidation = 40251;
    static constexpr int kAutomaticPlacement = 40252;
    static constexpr int kDynamicCheck = 40254;

    explicit CVxStudioDoc(CQRenderWinApp* app);

    bool OnSaveDocument(const char* path) override;
    bool SaveModified() override { return true; }
    // The model-insert hook: the preview inserts no models.
    bool InsertModelFiles(const std::vector<std::string>&) override { return false; }
    // Saves a modified document before it closes, unless it is a job tray
    // (".vtf"); a failed save is reported. False when a save failed.
    bool SaveBeforeClose();
    bool GetDrawBoundingBoxes() const { return m_bDrawBoundingBoxes; }

private:
    // Packs the models onto the tray (one undo step) and tells the user
    // when some did not fit.
    void AutomaticPlacement();

    bool m_bDrawBoundingBoxes = false;
};
