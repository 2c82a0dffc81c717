#pragma once
// The pictures of the toolbar's buttons (also shown beside the menu
// entries), drawn by the program itself: nothing is read from files.
//
// Thread rule: the user-interface thread (QPixmap).
#include "ZMdesignUi/ZMdesignUiExport.h"

#include <QIcon>

namespace zmd {

// The picture of a command; a null icon for a command without one.
ZMDESIGNUI_API QIcon CommandIcon(int id);
// The program's own picture (its windows' icon and the about box's): a unit's
// cells in the three model materials' colours and the support's.
ZMDESIGNUI_API QIcon ProgramIcon();

} // namespace zmd
