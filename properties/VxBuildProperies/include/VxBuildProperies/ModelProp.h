#pragma once
// One model's entry of the model-properties and job-information views: its
// file name, its bounding box and its own build parameters.
//
// In-process only: the first field is a pointer, so the record is never written
// to a file or a socket. On a 32-bit build it would be 9051 bytes with the
// box at 4 and the parameters at 28; here the pointer takes 8 bytes, so the
// record is 9055 bytes, the box starts at 8 and the parameters at 32.
// Thread rule: a plain value; one thread at a time.
#include "VxBuildProperies/MainFrame_Var.h"

#pragma pack(push, 1)

struct ModelProp {
    // File name with extension, without folder. Not owned: it points at text
    // kept by whoever filled the array of records, for as long as the array.
    const char* sFileName = nullptr;
    float fMaxY = 0; // the box, in the order the views read it
    float fMinY = 0;
    float fMaxZ = 0;
    float fMinZ = 0;
    float fMaxX = 0;
    float fMinX = 0;
    MainFrame_Var Var; // the model's own build parameters

    void SetBox(float minX, float minY, float minZ, float maxX, float maxY, float maxZ) {
        fMaxY = maxY;
        fMinY = minY;
        fMaxZ = maxZ;
        fMinZ = minZ;
        fMaxX = maxX;
        fMinX = minX;
    }
};

#pragma pack(pop)

static_assert(sizeof(ModelProp) == sizeof(void*) + 24 + sizeof(MainFrame_Var));
static_assert(offsetof(ModelProp, fMaxY) == sizeof(void*));
static_assert(offsetof(ModelProp, fMinX) == sizeof(void*) + 20);
static_assert(offsetof(ModelProp, Var) == sizeof(void*) + 24);
