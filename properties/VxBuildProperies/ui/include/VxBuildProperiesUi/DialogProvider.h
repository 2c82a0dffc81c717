#pragma once
// The dialogs that the properties library's exports show (CheckPassword,
// ShowJobPropJQ, GetModelPropPage, Check4Updates' help window,
// BuildReportModal) live in this
// window library. The properties library does not link it: a program that
// shows windows loads this library, which hands its entries over through
// GetDialogProvider; the properties library keeps them and, without them,
// gives each export the result of a dialog that was not shown (CheckPassword
// false, the others nothing).
//
// Thread rule: every entry on the caller's window thread.
#include "VxBuildProperiesUi/VxBuildProperiesUiExport.h"

#include <cstdint>

struct ModelProp;
struct ReportSettingsView;

// What the job information sheet shows (the caller keeps it for the call).
struct JobInfoView {
    const ModelProp* models = nullptr; // one record per model
    int32_t modelCount = 0;
    float consumption1Mg = 0; // first model material
    float consumption2Mg = 0; // second model material, 0 in a one-material job
    float supportMg = 0;
    int32_t buildSeconds = 0;
    float cubeX = 0, cubeY = 0, cubeZ = 0;   // mm
    int32_t multiMaterial = 0;               // the current machine runs several model materials
    const char* const* trayResins = nullptr; // the tray's material names
    int32_t trayResinCount = 0;
    int32_t printerType = 0; // the current machine's printer type
};

struct DialogProvider {
    // The service code dialog of `kind`; true when it ends with OK.
    // codeOfDay: the day's number for that kind; debugMode: accept anything.
    bool (*CheckPassword)(int kind, int codeOfDay, int debugMode) = nullptr;
    // The job information sheet, modal.
    void (*ShowJobProp)(const JobInfoView* view) = nullptr;
    // A new model page (a CModelProp) for the record; the caller deletes it.
    void* (*GetModelPropPage)(const ModelProp* record) = nullptr;
    // The help window at `address` (empty: the local help index) titled
    // `title`, modeless; a previous help window is closed first.
    void (*ShowHelp)(const char* address, const char* title) = nullptr;
    // The notification settings, modal, editing `settings`; reminders: also
    // the low-material reminders, kept in `machineIni`. 1 when it ended with
    // OK (the caller then stores the settings), else 0.
    int (*BuildReportModal)(ReportSettingsView* settings, const char* machineIni,
                            int reminders) = nullptr;
};

// This library's entries.
extern "C" VXBUILDPROPERIESUI_API const DialogProvider* GetDialogProvider();
