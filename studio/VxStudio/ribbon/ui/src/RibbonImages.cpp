#include "VxRibbonUi/RibbonImages.h"

#include <QApplication>
#include <QPointer>
#include <QStyle>

#include <map>
#include <vector>

namespace ribbon_images {

using Strip = std::vector<QStyle::StandardPixmap>;

// The tray and model categories' strip, by the index each element names:
// the file commands, edits, selections, views, estimates, the build and
// the model operations, then the six plane views.
const Strip& TrayStrip() {
    static const Strip strip = {
        QStyle::SP_FileIcon,                         // 0 new
        QStyle::SP_DialogOpenButton,                 // 1 open
        QStyle::SP_DialogSaveButton,                 // 2 save
        QStyle::SP_FileDialogNewFolder,              // 3 insert
        QStyle::SP_TrashIcon,                        // 4 delete
        QStyle::SP_DialogDiscardButton,              // 5 cut
        QStyle::SP_FileLinkIcon,                     // 6 copy
        QStyle::SP_DialogApplyButton,                // 7 paste
        QStyle::SP_ArrowBack,                        // 8 undo
        QStyle::SP_ArrowForward,                     // 9 redo
        QStyle::SP_DirLinkIcon,                      // 10
        QStyle::SP_TitleBarShadeButton,              // 11 plane
        QStyle::SP_CommandLink,                      // 12 element
        QStyle::SP_DirClosedIcon,                    // 13
        QStyle::SP_DirOpenIcon,                      // 14
        QStyle::SP_ArrowRight,                       // 15 move
        QStyle::SP_DesktopIcon,                      // 16 placement
        QStyle::SP_DialogOkButton,                   // 17 validate
        QStyle::SP_FileDialogInfoView,               // 18 estimate
        QStyle::SP_FileDialogContentsView,           // 19 layout
        QStyle::SP_FileDialogDetailedView,           // 20 zoom, view, colour
        QStyle::SP_FileDialogListView,               // 21
        QStyle::SP_MessageBoxInformation,            // 22 legend
        QStyle::SP_DirHomeIcon,                      // 23
        QStyle::SP_TitleBarUnshadeButton,            // 24 separate to shells
        QStyle::SP_ToolBarHorizontalExtensionButton, // 25 units
        QStyle::SP_DriveHDIcon,                      // 26
        QStyle::SP_MediaPlay,                        // 27 build
        QStyle::SP_DriveFDIcon,                      // 28 lock
        QStyle::SP_DriveCDIcon,                      // 29
        QStyle::SP_TitleBarMaxButton,                // 30 uniform scale
        QStyle::SP_MessageBoxQuestion,               // 31 advanced
        QStyle::SP_DriveDVDIcon,                     // 32 coating
        QStyle::SP_BrowserReload,                    // 33 transform
        QStyle::SP_DialogYesButton,                  // 34 glossy
        QStyle::SP_DialogNoButton,                   // 35 matte
        QStyle::SP_ArrowUp,                          // 36 top
        QStyle::SP_ArrowDown,                        // 37 bottom
        QStyle::SP_ArrowLeft,                        // 38 front (second)
        QStyle::SP_FileDialogStart,                  // 39 front
        QStyle::SP_FileDialogEnd,                    // 40 back
        QStyle::SP_ArrowRight,                       // 41 back (second)
    };
    return strip;
}

// The job manager's strip: queue moves, job commands, the printer.
const Strip& JobsStrip() {
    static const Strip strip = {
        QStyle::SP_MediaSkipBackward,      // 0 top
        QStyle::SP_ArrowUp,                // 1 up
        QStyle::SP_ArrowDown,              // 2 down
        QStyle::SP_MediaSkipForward,       // 3 bottom
        QStyle::SP_BrowserReload,          // 4 restart
        QStyle::SP_MediaStop,              // 5 stop
        QStyle::SP_MediaPlay,              // 6 resume
        QStyle::SP_TrashIcon,              // 7 delete
        QStyle::SP_FileDialogInfoView,     // 8 view
        QStyle::SP_FileDialogDetailedView, // 9 edit
        QStyle::SP_DriveNetIcon,           // 10 connect
        QStyle::SP_MessageBoxWarning,      // 11 notifications
        QStyle::SP_FileDialogListView,     // 12 scheduler
        QStyle::SP_MediaPause,             // 13
        QStyle::SP_ComputerIcon,           // 14 machine status
    };
    return strip;
}

// The application menu's strip.
const Strip& AppStrip() {
    static const Strip strip = {
        QStyle::SP_ComputerIcon,       // 0
        QStyle::SP_ComputerIcon,       // 1 machine properties
        QStyle::SP_DirHomeIcon,        // 2 user preferences
        QStyle::SP_FileDialogInfoView, // 3 build properties
        QStyle::SP_FileDialogToParent, // 4 export packed job
        QStyle::SP_DirOpenIcon,        // 5 imports
        QStyle::SP_DesktopIcon,        // 6 save bitmap
        QStyle::SP_DialogOpenButton,   // 7 open
        QStyle::SP_FileLinkIcon,       // 8
        QStyle::SP_DialogSaveButton,   // 9 save as
        QStyle::SP_DialogSaveButton,   // 10 save
        QStyle::SP_FileIcon,           // 11 new
    };
    return strip;
}

// The ten views, in the order of the View button's menu.
const Strip& ViewStrip() {
    static const Strip strip = {
        QStyle::SP_TitleBarMaxButton,    // 30450
        QStyle::SP_ArrowUp,              // 30457
        QStyle::SP_ArrowDown,            // 30455
        QStyle::SP_ArrowLeft,            // 30458
        QStyle::SP_ArrowRight,           // 30454
        QStyle::SP_FileDialogStart,      // 30459
        QStyle::SP_FileDialogEnd,        // 30452
        QStyle::SP_FileDialogBack,       // 30460
        QStyle::SP_FileDialogToParent,   // 30453
        QStyle::SP_TitleBarNormalButton, // 30451
    };
    return strip;
}

// The same views in the order of the hidden View category's buttons, so a
// view shows one picture wherever it is offered.
const Strip& HiddenViewStrip() {
    static const Strip strip = {ViewStrip()[1], ViewStrip()[3], ViewStrip()[5], ViewStrip()[7],
                                ViewStrip()[0], ViewStrip()[2], ViewStrip()[4], ViewStrip()[6],
                                ViewStrip()[8], ViewStrip()[9]};
    return strip;
}

const Strip& ColorStrip() {
    static const Strip strip = {QStyle::SP_DriveCDIcon, QStyle::SP_DriveDVDIcon,
                                QStyle::SP_DriveHDIcon, QStyle::SP_DriveFDIcon};
    return strip;
}

const Strip& ElementStrip() {
    static const Strip strip = {QStyle::SP_CommandLink, QStyle::SP_FileIcon,
                                QStyle::SP_TitleBarShadeButton};
    return strip;
}

const Strip& UnitsStrip() {
    static const Strip strip = {QStyle::SP_ToolBarHorizontalExtensionButton,
                                QStyle::SP_ToolBarVerticalExtensionButton};
    return strip;
}

// The command buttons' menu strips, one image per item.
const std::map<int, Strip>& Strips() {
    static const std::map<int, Strip> strips = {
        {200, TrayStrip()},
        {204, TrayStrip()},
        {230, JobsStrip()},
        {234, JobsStrip()},
        {280, AppStrip()},
        {281, AppStrip()},
        // Layout: tray and work area.
        {220, {QStyle::SP_FileDialogContentsView, QStyle::SP_FileDialogDetailedView}},
        {224, {QStyle::SP_FileDialogContentsView, QStyle::SP_FileDialogDetailedView}},
        // Zoom: tray, selection, work area.
        {250, {QStyle::SP_DesktopIcon, QStyle::SP_FileDialogInfoView, QStyle::SP_DirHomeIcon}},
        {254, {QStyle::SP_DesktopIcon, QStyle::SP_FileDialogInfoView, QStyle::SP_DirHomeIcon}},
        // The ten views.
        {258, ViewStrip()},
        // The colour modes.
        {262, ColorStrip()},
        // Element, object, plane selection.
        {261, ElementStrip()},
        // Millimetres and inches.
        {276, UnitsStrip()},
        // The hidden categories' small and large pictures, by the position
        // of their buttons.
        {403, HiddenViewStrip()},
        {404, HiddenViewStrip()},
        {406, ColorStrip()},
        {407, ElementStrip()},
        {408, UnitsStrip()},
        // The ribbon bar's own pictures: About's.
        {kRibbonBarImages, {QStyle::SP_MessageBoxQuestion}},
    };
    return strips;
}

// The style's pictures, each read once: a ribbon rebuilt when the selection
// changes asks for the same few dozen again, and the style reads every one
// from its image file anew. Another style draws its own, and the pictures go
// with the style that drew them (before the application does). The ribbon
// is built on the window's thread only.
QIcon StyleIcon(QStyle::StandardPixmap pixmap) {
    static QPointer<QStyle> s_Style;
    static std::map<QStyle::StandardPixmap, QIcon> s_Icons;
    QStyle* style = QApplication::style();
    if (!style)
        return QIcon();
    if (s_Style != style) {
        s_Icons.clear();
        s_Style = style;
        QObject::connect(style, &QObject::destroyed, [] { s_Icons.clear(); });
    }
    const auto it = s_Icons.find(pixmap);
    if (it != s_Icons.end())
        return it->second;
    return s_Icons.emplace(pixmap, style->standardIcon(pixmap)).first->second;
}

} // namespace ribbon_images

int RibbonImageCount(int resource) {
    const auto& strips = ribbon_images::Strips();
    const auto it = strips.find(resource);
    return it == strips.end() ? 0 : int(it->second.size());
}

QIcon RibbonImage(int resource, int index) {
    const auto& strips = ribbon_images::Strips();
    const auto it = strips.find(resource);
    if (it == strips.end() || index < 0 || index >= int(it->second.size()))
        return QIcon();
    return ribbon_images::StyleIcon(it->second[std::size_t(index)]);
}
