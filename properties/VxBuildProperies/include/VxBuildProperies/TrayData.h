#pragma once
// The tray templates of the station: one record per template file of the
// toolkit's "Template/Models" folder, kept in "trays.cfg" of the data folder
// (the job queue programs only pass its bytes on; the tray application and
// the job preview read them). The file is the class library's archive of one
// string-to-object map: key the template's file name in lower case, value a
// CTrayData (schema 0) stored as its tray file name and the twelve floats of
// its two boxes.
//
// Thread rule: any thread; nothing is shared.
#include "VxBuildProperies/VxBuildProperiesExport.h"

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

struct CTrayData {
    std::string fileName; // the tray node's file name
    // Min x, y, z, max x, y, z (mm): the tray bounded by its "VxTrayMax", and
    // by its "VxTrayMaxV" where the tray has one (else "VxTrayMax" again).
    float box[6] = {};
    float boxV[6] = {};
};

using TrayTemplateMap = std::map<std::string, CTrayData>;

// The archive bytes of the map; a null object for no map.
VXBUILDPROPERIES_API std::vector<uint8_t> StoreTrayTemplates(const TrayTemplateMap* map);
// Reads archive bytes made by StoreTrayTemplates (a null object gives an
// empty map). False with the reason for anything else.
VXBUILDPROPERIES_API bool LoadTrayTemplates(std::span<const uint8_t> bytes, TrayTemplateMap& map,
                                            std::string& error);
