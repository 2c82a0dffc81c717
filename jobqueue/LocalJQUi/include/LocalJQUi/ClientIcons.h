#pragma once
// The client window's own pictures, drawn here (no image files): the
// toolbar's command images, the program's icon (tray icon, progress and
// picture windows) and the printer pictures of the machine status dialog.
// Thread rule: main thread (pixmaps need the GUI application).
#include "LocalJQUi/LocalJQUiExport.h"

#include <QIcon>
#include <QPixmap>

#include <string>

namespace localjqui {

// The program's icon.
constexpr int kClientIcon = 201;

// A command's toolbar image (36 pixels square); the program's icon for
// kClientIcon; a null icon for a command without one.
LOCALJQUI_API QIcon ClientIcon(int command);

// The printer picture for a model name: 212 the VESK family, 213 the
// Mixora family, 214 the Dovina family, 215 Trivane, 228 the Orvex and
// Varno12Pro, 216 any other model.
LOCALJQUI_API int PrinterPictureId(const std::string& model);
// Models with one lamp (the dialog shows "Lamp" alone).
LOCALJQUI_API bool IsSingleLamp(const std::string& model);
// The picture itself, 160 by 120 pixels.
LOCALJQUI_API QPixmap PrinterPicture(int id);

} // namespace localjqui
