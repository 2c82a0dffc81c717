#pragma once
// What a pick found: the node hit, the point and the face normal in the tray
// frame, the plane of the face there and the distance along the ray.
// Thread rule: a plain value.
#include "qxscene/QxPlane.h"

class QxNode;

struct QxPickInfo {
    QxNode* node = nullptr; // null: nothing was hit
    float point[3] = {0, 0, 0};
    float normal[3] = {0, 0, 0};
    QxPlane plane;
    float distance = 0;
    int triangle = -1; // in the mesh of the node hit
    // The ray picked along (the direction as given), hit or not.
    float origin[3] = {0, 0, 0};
    float direction[3] = {0, 0, 0};
};
