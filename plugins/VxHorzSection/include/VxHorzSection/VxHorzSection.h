#pragma once
// The section sheet's planes without the window: three clip planes of a
// scene, "right" (normal -x), "back" (-y) and "top" (-z), each cutting away
// what lies beyond minimum + (maximum - minimum) x position / 100 of a box on
// its axis, positions 0 to 100. With clipping off the three planes stay in
// the scene at their positions, disabled.
// Thread rule: the main thread.
#include "_QxScene/QxBBox.h"

#define VXHORZSECTION_API __attribute__((visibility("default")))

class QxScene;
struct QxPlane;

class VXHORZSECTION_API CHorizontalSection {
public:
    static constexpr const char* kNames[3] = {"right", "back", "top"};

    // `range` as given to the sheet; positions start from the scene's
    // present planes, enabled or not (100 when there are none), clipping on
    // when one of them is enabled.
    CHorizontalSection(QxScene* scene, const QxBBox& range);

    // The plane for a position on an axis (0 x, 1 y, 2 z).
    QxPlane PlaneFor(int axis, int position) const;
    // Hands the axis's plane to the scene when it changed, and always when
    // final (a slider released); interactive while a slider is dragged.
    void SetPlane(int axis, bool final);
    // "Enable Clipping" clicked: all three, final.
    void SetAll();

    QxScene* GetScene() const { return m_pScene; }
    const QxBBox& GetRange() const { return m_Range; }

    int position[3] = {100, 100, 100};
    bool clipping = false;

private:
    QxScene* m_pScene;
    QxBBox m_Range;
};

// The box the sheet works over: `box` inflated by 0.01 on every side.
VXHORZSECTION_API QxBBox VxSectionRange(const QxBBox& box);
// The entry point's box: the property box of the scene's first top node;
// false when the scene has no top node.
VXHORZSECTION_API bool VxSectionEntryBox(const QxScene* scene, QxBBox& box);
