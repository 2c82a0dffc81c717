#pragma once
// Draws the job preview's document: its shown models seen from above the
// tray's front-right corner, in their colours, shaded by the slope of their
// faces, on white; with a clip height nothing above it is drawn. The view
// frames every model of the tray (hidden or clipped ones too), so pictures
// of one job at different heights line up.
#include "JobGlance/JobDocument.h"
#include "platform/Image.h"

platform::image::RgbImage DrawScene(const CJobDocument& document, int width, int height);
