#pragma once
// This window library's entries for the properties library's dialog exports
// (CheckPassword, ShowJobPropJQ, GetModelPropPage, Check4Updates' help window,
// BuildReportModal). The library registers them with the properties library
// when it loads and withdraws them when it unloads; GetDialogProvider hands
// them to a program that registers them itself.
//
// Thread rule: every entry on the caller's window thread.
#include "VxBuildProperies/DialogProvider.h"
#include "VxBuildProperiesUi/VxBuildProperiesUiExport.h"

// This library's entries.
extern "C" VXBUILDPROPERIESUI_API const DialogProvider* GetDialogProvider();
