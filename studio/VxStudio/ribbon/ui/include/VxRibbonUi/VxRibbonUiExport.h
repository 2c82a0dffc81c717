#pragma once
// Marks what the VxRibbonUi library exports; everything else stays hidden.
#define VXRIBBONUI_API __attribute__((visibility("default")))
