#pragma once
// The build styles and grid styles the dialogs offer, by combo index.
// Build styles: matte 0, glossy 2 (the style numbers the build reads).
// Thread rule: plain functions, any thread.
#include <QStringList>

namespace style_choices {

QStringList StyleNames();
int StyleIndex(int style);
int StyleOfIndex(int index);
// "Standard", "Heavy", "Lite", "Auto": grid styles 0 to 3.
QStringList GridNames();
int GridIndex(int gridStyle);

} // namespace style_choices
