#pragma once
// The toolkit's helpers around a scene: packing a tray with its models into
// one pack file and unpacking it, and the expansion of the toolkit's path
// variables.
// Thread rule: the scene's thread.
#include "qxscene/QCModelFilePluginAPI.h"
#include "qxscene/QxExport.h"
#include "qxscene/QxScene.h"

#include <string>
#include <vector>

class QX_API QxUI {
public:
    // Packs the scene's tray file (as saved: a tray never saved is refused),
    // its picture and the model files its nodes name into `path` (the tray's
    // path with "vzf" when empty). 0 on success; the reason in `error`.
    static QxError PackModel(const QxScene& scene, const char* path, std::string* error = nullptr);
    // Unpacks `pack` into `folder` (its own folder when empty) and opens the
    // tray it holds in `scene`.
    static QxError UnPackModel(QxScene& scene, const char* pack, const char* folder,
                               std::string* error = nullptr);
    // "${QR_ROOT}" becomes "VxStudio.ini" [Env] "QR_ROOT" (default the data
    // folder's "Toolkit"), "${QR_USR_INI}" the ini folder's "QrUser.ini";
    // every "\" becomes "/".
    static std::string EvaluatePath(const char* path);
    // The toolkit's user-data store: strings by section and key, kept for the
    // user in "QrUserData.ini" of the ini folder. GetUserData leaves `value`
    // as given when the key is absent; SetUserData is false when the store
    // cannot be written.
    static bool GetUserData(const char* section, const char* key, std::string& value);
    static bool SetUserData(const char* section, const char* key, const char* value);
    // The model file extensions the scene reads (lower case, no dot): its
    // own readers' and the reader plug-ins'.
    static std::vector<std::string> GetModelFileExtensions();
    // The picture that the reader plug-in of the file's extension gives of
    // the file (a package's stored picture) into `preview`; false when no
    // plug-in gives one.
    static bool GetModelFilePreview(const char* path, QCModelFilePreview& preview);

    // --- length units, each as the micrometres of one unit ---
    struct Units {
        const char* name; // "Millimeter", "Centimeter", "Inch"
        int micrometres;
    };
    // The units a model's file may be in, shortest first.
    static const std::vector<Units>& GetUnitsTable();
    // `value` measured in units `from` expressed in units `to`.
    static double ConvertToUnits(double value, int from, int to);
    // The unit of the table next to `micrometres`: with `direction` 0 the
    // shortest unit at least that long, with 1 the longest at most that
    // long; 0 when the table has none.
    static int FindUnits(double micrometres, int direction);
    static int FindLargestUnits();
    static int FindSmallestUnits();
    // The unit's name from the table; others as their length in mm.
    static std::string GetUnitsName(int micrometres);
};
