/*
 * Holds the numbers behind the split dialog and keeps part sizes and part counts in step. Init
 * fills them from the operation, Recompute derives one from the other after an edit, Check decides
 * whether OK may proceed, and PartSize gives the size to cut with. byNumber selects which of the
 * two is the input and which is derived.
 */
#include "VxSplit/VxSplit.h"

#include "VxGen/VxBoxes.h"
#include "VxGen/VxProfile.h"

#include "qxscene/QxScene.h"

void VxSplitChoice::Init(const CSplitNode& op) {
    QxNode* node = op.GetNode();
    if (op.m_nMode != 1)
        VxExpandFilesFormat(node, "VxSplit", "${Dir}/${File}_Part${ID}.${Ext}", folder, false);
    QxBBox box;
    byNumber = node && bVxGetTrayBoundingBox(node->GetScene(), box, true) ? 0 : 1;
    const char* offsets[3] = {"TrayOffsetX", "TrayOffsetY", "TrayOffsetZ"};
    const float extent[3] = {box.maxX - box.minX, box.maxY - box.minY, box.maxZ - box.minZ};
    for (int k = 0; k < 3; ++k)
        tray[k] = extent[k] - VxGetProfileFloat("VxConstraints", offsets[k], 0);
    QxBBox own;
    // Measured with the operation's own flag, so the object's size is in the same frame as the
    // later cut.
    if (node && node->GetPropertyBoundingBox(own, op.BoxFlag()) == QxErrorNone) {
        object[0] = own.maxX - own.minX;
        object[1] = own.maxY - own.minY;
        object[2] = own.maxZ - own.minZ;
    }
    for (int k = 0; k < 3; ++k) {
        size[k] = tray[k];
        // The count is a fraction and never below 1: an object of 500 on a tray of 320 gives
        // 1.5625, one of 100 gives 1.
        count[k] = tray[k] != 0 && object[k] / tray[k] > 1 ? object[k] / tray[k] : 1;
    }
}

// By number, 500 in 2 parts gives size 250; by size, 200 gives a count of 2.5. A zero divisor is
// replaced: a count of 0 acts as 1, and a size of 0 gives a count of 1.
void VxSplitChoice::Recompute() {
    for (int k = 0; k < 3; ++k) {
        if (byNumber)
            size[k] = object[k] / (count[k] != 0 ? count[k] : 1);
        else
            count[k] = size[k] != 0 && object[k] / size[k] > 1 ? object[k] / size[k] : 1;
    }
}

// Leaves the counts alone; Recompute brings them into line when splitting by size.
void VxSplitChoice::Default() {
    for (int k = 0; k < 3; ++k)
        size[k] = tray[k];
}

// One axis that really splits is enough to accept, but by size every axis must first be above 0.
// Writing that test as a negation also rejects NaN.
int VxSplitChoice::Check(int& field) const {
    field = -1;
    if (byNumber) {
        for (int k = 0; k < 3; ++k)
            if (count[k] > 1)
                return 0;
        for (int k = 0; k < 3 && field < 0; ++k)
            if (count[k] <= 1)
                field = 3 + k;
        return 5;
    }
    for (int k = 0; k < 3; ++k)
        if (!(size[k] > 0)) {
            field = k;
            return 7;
        }
    for (int k = 0; k < 3; ++k)
        if (size[k] < object[k])
            return 0;
    for (int k = 0; k < 3 && field < 0; ++k)
        if (!(object[k] > size[k]))
            field = k;
    return 4;
}

void VxSplitChoice::PartSize(float out[3]) const {
    for (int k = 0; k < 3; ++k)
        out[k] = byNumber ? object[k] / (count[k] > 1 ? count[k] : 1) : size[k];
}
