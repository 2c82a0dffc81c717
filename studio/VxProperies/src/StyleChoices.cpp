/*
 * Converts between combo indexes and style numbers, and lists the names of both combos in index
 * order.
 */
#include "StyleChoices.h"

#include "VxBuildProperies/SceneExports.h"

namespace style_choices {

namespace {
constexpr int kGridStyles = 4;
} // namespace

QStringList StyleNames() {
    return {"Matte", "Glossy"};
}

int StyleIndex(int style) {
    // Any style but 2 shows as Matte, so a style of 1 goes to index 0 and comes back from
    // StyleOfIndex as 0.
    return style == 2 ? 1 : 0;
}

int StyleOfIndex(int index) {
    return index == 1 ? 2 : 0;
}

QStringList GridNames() {
    QStringList names;
    for (int style = 0; style < kGridStyles; ++style) {
        char name[64] = {};
        GetGridQrName(style, name, int(sizeof(name)));
        names << QString::fromLocal8Bit(name);
    }
    return names;
}

int GridIndex(int gridStyle) {
    return gridStyle >= 0 && gridStyle < kGridStyles ? gridStyle : 0;
}

} // namespace style_choices
