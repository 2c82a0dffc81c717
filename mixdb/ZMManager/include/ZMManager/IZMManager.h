#pragma once
// The material-mix database server: material lists, mix folders, mix
// compositions, and the split of a model's slice into material planes.
//
// Clients (the properties library, the build engine, the format bridge, the
// job queue server, the designer) each create their own object with
// CreateZMManager and delete it when done. Methods keep their dispatch order
// 1 to 18; each answers a ZMResult:
//   kZMOk (0)             success
//   kZMFalse (1)          mix, folder or file not found, or a list could not be built;
//                         outputs are left as they were
//   kZMInvalidArg         an unusable argument (empty array of basic materials,
//                         null bitmap); nothing changed
// Lists travel as vectors of 8-bit strings; ArchiveStringList (ZMListImage.h)
// gives the archived image a peer on the wire expects.
//
// Strings are 8-bit names as stored in the database (no paths): material, mix
// and machine names that would leave the database folder ("/", "\", "..",
// control characters) find nothing.
//
// Folders are returned with a trailing "/", so a file name may be appended.
//
// Process-wide: the machine name (sMhneName) and the cache of mix lists are
// shared by every object of the process, as clients rely on one client
// setting the machine name for all. Everything else belongs to the object.
//
// Thread rule: an object may be called from any thread, also from several at
// once (its job state and prepared mixes are guarded); the split methods of
// one object may run in parallel on different bitmaps. Job parameters should
// be set before splits that depend on them start.
//
// Bitmaps of the split methods: 1 bit a pixel, `aModelSizeY` rows of
// (aModelSizeX + 31) / 32 32-bit words, the first pixel of a row in the most
// significant bit of the row's first byte. The caller owns every bitmap.
#include "ZMManager/ZMManagerExport.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using ZMResult = int32_t;
inline constexpr ZMResult kZMOk = 0;
inline constexpr ZMResult kZMFalse = 1;
inline constexpr ZMResult kZMInvalidArg = int32_t(0x80070057u);

class ZMMANAGER_API IZMManager {
public:
    virtual ~IZMManager() = default;

    // 1. Empty aZMName: the folder of the two materials' mixes (made when
    // bCreate is not 0; two empty names give the materials folder); otherwise
    // the folder holding the named mix.
    virtual ZMResult GetZentileMaterialFolder(const std::string& aBasicFirst,
                                              const std::string& aBasicSecond,
                                              const std::string& aZMName, int32_t bCreate,
                                              std::string& aFolder) = 0;
    // 2. Names of the mixes of two materials (substitutes admitted).
    virtual ZMResult GetZentileMaterials(const std::string& aBasicFirst,
                                         const std::string& aBasicSecond,
                                         std::vector<std::string>& aCompositeList) = 0;
    // 3. The same as "name\ncolour\nvisible\ntext" strings.
    virtual ZMResult GetZentileMaterialsEx(const std::string& aBasicFirst,
                                           const std::string& aBasicSecond,
                                           std::vector<std::string>& aCompositeList) = 0;
    // 4. The job's two basic materials and its pixel size in millimetres.
    virtual ZMResult SetJobParameters(const std::string& aBasicFirst,
                                      const std::string& aBasicSecond, float aPixSizeX_MM,
                                      float aPixSizeY_MM, float aPixSizeZ_MM) = 0;
    // 5. Splits a model slice for two job materials: aModel1 holds the model on
    // entry and the first sorted job material's pixels on return; aModel2 and
    // aSupport gain theirs. kZMFalse (bitmaps untouched) when the mix is unknown.
    virtual ZMResult ProcessModelSlice(const std::string& aMaterialName, int32_t aModelSizeX,
                                       int32_t aModelSizeY, float aSlicePosZ_MM, uint8_t* aModel1,
                                       uint8_t* aModel2, uint8_t* aSupport) = 0;
    // 6. Extended list strings ("name\ncolour\nvisible\nmaterials...\ntext\ncount"),
    // substitutes admitted when allowSubstitute is not 0.
    virtual ZMResult GetZentileMaterialsApp(const std::string& aBasicFirst,
                                            const std::string& aBasicSecond,
                                            std::vector<std::string>& aCompositeList,
                                            int32_t allowSubstitute) = 0;
    // 7. "name=value" (value "%.1f") for each coating of the named mix.
    virtual ZMResult GetZentileMaterialCoating(const std::string& aBasicFirst,
                                               const std::string& aBasicSecond,
                                               const std::string& aZMName,
                                               std::vector<std::string>& aCoatingList) = 0;
    // 8. Five shares ("%f"): the first two belong to aBasicFirst and aBasicSecond.
    virtual ZMResult GetZentileMaterialComposition(const std::string& aBasicFirst,
                                                   const std::string& aBasicSecond,
                                                   const std::string& aZMName,
                                                   std::vector<std::string>& aIngredientList) = 0;
    // 9. Up to eight job materials (at least two) and the pixel size. The
    // caller's vector is sorted in place, descending, as callers expect.
    virtual ZMResult SetJobParametersEx(std::vector<std::string>& aBasicArr, float aPixSizeX_MM,
                                        float aPixSizeY_MM, float aPixSizeZ_MM) = 0;
    // 10. Splits a model slice for the job's materials: aModels points to one
    // bitmap per job material in the order given to SetJobParametersEx; the
    // first holds the model on entry and is cleared where the model is, then
    // each material's pixels are added to its bitmap and the support pixels
    // to aSupport.
    virtual ZMResult ProcessModelSliceEx(const std::string& aMaterialName, int32_t aModelSizeX,
                                         int32_t aModelSizeY, float aSlicePosZ_MM,
                                         uint8_t* const* aModels, uint8_t* aSupport) = 0;
    // 11. Indexes (ascending) of the job materials the named mix uses; empty
    // (kZMOk) when it uses none of them.
    virtual ZMResult GetMatComp(const std::string& sMatName, std::vector<uint16_t>& compArray) = 0;
    // 12. - 14. The lists of 2, 3 and 6 for a set of up to eight materials and
    // all its subsets down to pairs.
    virtual ZMResult GetZentileMaterials3(const std::vector<std::string>& aBasicArr,
                                          std::vector<std::string>& aCompositeList) = 0;
    virtual ZMResult GetZentileMaterialsEx3(const std::vector<std::string>& aBasicArr,
                                            std::vector<std::string>& aCompositeList) = 0;
    virtual ZMResult GetZentileMaterialsAppEx(const std::vector<std::string>& aBasicArr,
                                              std::vector<std::string>& aCompositeList,
                                              int32_t allowSubstitute) = 0;
    // 15. As 1 for a set: an empty set gives the materials folder.
    virtual ZMResult GetZentileMaterialFolderEx(const std::vector<std::string>& aBasicArr,
                                                const std::string& aZMName, int32_t bCreate,
                                                std::string& aFolder) = 0;
    // 16. Five shares ("%f"), share j belonging to aBasicArr[j].
    virtual ZMResult GetZentileMaterialCompositionEx(const std::vector<std::string>& aBasicArr,
                                                     const std::string& aZMName,
                                                     std::vector<std::string>& aIngredientList) = 0;
    // 17. The process-wide machine name: its materials folder, when present,
    // is used, and units are read with it as signing text.
    virtual ZMResult sMhneName(const std::string& name) = 0;
    // 18. A unit file's name, its materials, its text and its colour (decimal).
    virtual ZMResult ReadZMProps(const std::string& sZMPath, std::vector<std::string>& vProps) = 0;

    // Not a dispatch method: why this object's last folder call (1 or 15)
    // gave no folder, e.g. "/db/Materials/A_+_B: Read-only file system";
    // empty after one that gave a folder.
    virtual std::string FolderFailure() const = 0;
};

// A new server object; the caller owns it (delete it, or hold it in a
// unique_ptr). Random splits of an object draw from its own generator,
// seeded with `seed`: the same seed gives the same planes for the same layer
// and mix on any thread and in any call order. Never null.
extern "C" ZMMANAGER_API IZMManager* CreateZMManager();
ZMMANAGER_API IZMManager* CreateZMManagerSeeded(uint32_t seed);
// The same over the database at `root` instead of the configured one (tools,
// the designer's import): the folder that holds "Materials".
ZMMANAGER_API IZMManager* CreateZMManagerAt(const std::string& root, uint32_t seed = 1);

// The station's material-mix database, which every program and every user
// of the station shares: the ini whose section "Zmdesign\Database" holds its
// settings ("Path", "Query Expiration (sec)"), the machine's on an installed
// station, and the root folder they name (without a trailing "/").
ZMMANAGER_API std::string MixSettingsIniPath();
ZMMANAGER_API std::string MixDatabaseRootPath();

inline std::unique_ptr<IZMManager> MakeZMManager(uint32_t seed = 1) {
    return std::unique_ptr<IZMManager>(CreateZMManagerSeeded(seed));
}
