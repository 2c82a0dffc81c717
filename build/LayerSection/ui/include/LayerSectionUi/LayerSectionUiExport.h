#pragma once
// Marks what the build engine's window library exports.
#define LAYERSECTIONUI_API __attribute__((visibility("default")))
