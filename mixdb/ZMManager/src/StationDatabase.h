#pragma once
// The station's one material-mix database. Every program of an installed
// station (the queue server running as a service, each user's tray
// application and designer, the materials package's installation) uses the
// database the machine's settings name: section "Zmdesign\Database" of the
// machine's "VxStudio.ini" ("Path", default the machine data folder's
// "ZMDesign"; "Query Expiration (sec)"). A program run from its build tree
// belongs to no installed station and takes its own ini and data folders.
// Thread rule: any thread.
#include <string>

namespace zm {

// The "VxStudio.ini" holding the database's settings.
std::string StationMixIni();
// The database's root folder, without a trailing "/".
std::string StationMixRoot();

// Once a process: the units a user kept in the database of the user's own
// folders, from before every program shared the station's, are moved into
// the station's database. A unit whose name the station's database already
// holds with other bytes stays where it is, as does every unit that cannot be
// placed (a database the user may not write), so nothing is lost; each such
// unit is named in the debug log.
void AdoptUserUnitsOnce();

} // namespace zm
