#pragma once
// Draws the job preview's document: its shown models seen from above the
// tray's front-right corner, in their colours, shaded by the slope of their
// faces, on white; with a clip height nothing above it is drawn. The view
// frames every model of the tray (hidden or clipped ones too), so pictures
// of one job at different heights line up.
#include "JobGlance/JobDocument.h"
#include "platform/Image.h"

#include <string>

platform::image::RgbImage DrawScene(const CJobDocument& document, int width, int height);

// A 24-bit bottom-up Windows bitmap file, written to a file beside the target
// and renamed over it; false with the reason.
bool WriteBmpFile(const std::string& path, const platform::image::RgbImage& image,
                  std::string& error);
