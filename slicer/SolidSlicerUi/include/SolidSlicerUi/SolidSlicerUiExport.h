#pragma once
// Marks what the slicer's window library exports.
#define SOLIDSLICERUI_API __attribute__((visibility("default")))
