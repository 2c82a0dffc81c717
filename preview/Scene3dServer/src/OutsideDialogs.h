#pragma once
// The preview window's calls of the station's dialog library (VxProperies),
// made by the program that shows the window: the property matrix sink of
// each tray, the tray the dialogs work on, and the model's property sheet
// (a double click in the view, and Properties of the model's menu: the
// toolkit's sample object dialog is no part of the station).
// Thread rule: main thread (the QApplication's).
namespace scene3d_server {

void RegisterOutsideDialogs();

} // namespace scene3d_server
