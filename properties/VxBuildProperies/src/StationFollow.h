#pragma once
// A user's own station (the data folder and "VxStudio.ini" of the user) kept
// in step with the machine's station, which the packages install and migrate
// at each upgrade. Thread rule: called once per start of the properties,
// before anything of the station is read.
#include <string>

// When the machine's station names a version ([General] "Version" of its
// "VxStudio.ini") other than the one the user's station last followed, the
// user's station is backed up as an upgrade backs up a station (its
// configuration into Config/Backup, marked with the version it had), then
// takes every configuration file it lacks and every key its ini files lack
// from the machine's, keeping each value of its own, and records the
// version. Nothing is done for a program that is not installed, or when the
// user's station is the machine's. Failures are logged and leave the user's
// station as it was (a failed backup stops before anything is changed).
void FollowMachineStation(const std::string& userDataFolder, const std::string& userIniFolder);
