#pragma once
// Marks what the SolidSlicer library exports; everything else stays hidden.
#define SOLIDSLICER_API __attribute__((visibility("default")))
