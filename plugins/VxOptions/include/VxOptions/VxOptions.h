#pragma once
// The settings behind the Tools/Options pages and their rules.
//
// Display: polygon reduction on, the picture while the view moves (0
// bounding boxes, 1 adaptive reduction, 2 the entire objects) and at rest (0
// bounding boxes, 1 reduction by percent, 2 the entire objects), the percent,
// saving reduction data. Kept in "VxStudio.ini" [VxOptions]
// "EnablePolygonReduction", "DrawBoundingBoxes", [View] "DragDrawMode520",
// "DragDrawMode530", "DrawPercentMode", "DrawPercent", [Config]
// "SaveTessellation", and "${QR_ROOT}/SysDef/QrDraw.dat" [OpenGL]
// "UseTessellation".
// Thread rule: the main thread.
#define VXOPTIONS_API __attribute__((visibility("default")))

struct VXOPTIONS_API VxDisplayOptions {
    int reduction = 0;
    int moving = 2;
    int still = 2;
    float percent = 100;
    int saveData = 1;
    // Whether the reduction controls may be used ([VxOptions]
    // "UsePolygonReduction" 1, or 2 in advanced mode).
    bool reductionAllowed = false;

    // The stored values (a view of 1 forces reduction on), then the policy:
    // without reduction allowed, reduction off, a still view of 1 becomes
    // 2 and a moving view of 1 makes the still view 0.
    void Load();
    // The consistency rule; `enabled` gets, by control 11010 .. 11019, whether
    // it is enabled.
    void Apply(bool enabled[10]);
    void Default();
    // Writes every key; answers whether command 40210 (boxes at rest) is
    // checked.
    bool Save() const;
};

struct VXOPTIONS_API VxSettingOptions {
    int autoPlacement = 1;
    float distance = 1.5f; // mm between objects, 0 to 10
    int layOn = 1;
    int largeFiles = 0;
    int searchOrder = 1;

    void Load();
    void Default();
    // Writes the keys; `trayOpen` says a tray file is open in the current
    // scene: changing "Large Files" then answers true (string 1 is to be
    // shown).
    bool Save(bool trayOpen) const;
};

struct VXOPTIONS_API VxAdvancedOptions {
    int autoZoom = 0;
    int autoOrient = 0;
    void Load();
    void Save() const;
};

// String 1 of the settings page.
VXOPTIONS_API const char* VxOptionsLoadingMessage();
