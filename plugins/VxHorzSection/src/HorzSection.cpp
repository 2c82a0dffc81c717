/*
 * Turns slider positions in percent into three axis-aligned clip planes, and planes back into
 * positions. The constructor reads whatever planes the scene already holds; afterwards a caller
 * changes the public position and clipping fields, then calls SetPlane or SetAll to hand them
 * over. The scene is thus the only memory between one sheet and the next, and a position comes
 * back unchanged only when both work over the same range.
 */
#include "VxHorzSection/VxHorzSection.h"

#include "qxscene/QxScene.h"

#include <algorithm>
#include <cmath>

namespace horz_section {

float Lo(const QxBBox& b, int axis) {
    return axis == 0 ? b.minX : axis == 1 ? b.minY : b.minZ;
}
float Hi(const QxBBox& b, int axis) {
    return axis == 0 ? b.maxX : axis == 1 ? b.maxY : b.maxZ;
}

} // namespace horz_section

CHorizontalSection::CHorizontalSection(QxScene* scene, const QxBBox& range)
    : m_pScene(scene), m_Range(range) {
    for (int axis = 0; axis < 3; ++axis) {
        QxPlane present;
        bool enabled = false;
        if (!m_pScene || !m_pScene->GetClipPlane(kNames[axis], present, &enabled))
            continue;
        // One enabled plane is enough to turn clipping on for all three.
        clipping = clipping || enabled;
        const float n = axis == 0 ? present.a : axis == 1 ? present.b : present.c;
        const float lo = horz_section::Lo(range, axis), hi = horz_section::Hi(range, axis);
        // Either zero would end in a division by zero below; the position then stays at 100.
        if (n == 0 || hi == lo)
            continue;
        // The plane's offset along its own (negative) axis.
        const double offset = present.d / -n;
        // Inverts PlaneFor: over -0.01 to 10.01, an offset of 3.998 gives 4.008 / 10.02 x 100 =
        // 40. Planes outside the range are clamped to 0 or 100.
        const double p = (offset - lo) / (hi - lo) * 100;
        position[axis] = int(std::lround(std::clamp(p, 0.0, 100.0)));
    }
}

QxPlane CHorizontalSection::PlaneFor(int axis, int p) const {
    const float lo = horz_section::Lo(m_Range, axis), hi = horz_section::Hi(m_Range, axis);
    const float offset = lo + (hi - lo) * float(p) / 100;
    // -x + offset >= 0 keeps what lies at or below the offset.
    return QxPlane(axis == 0 ? -1.f : 0.f, axis == 1 ? -1.f : 0.f, axis == 2 ? -1.f : 0.f, offset);
}

void CHorizontalSection::SetPlane(int axis, bool final) {
    if (!m_pScene || axis < 0 || axis > 2)
        return;
    QxPlane present;
    bool enabled = false;
    const bool has = m_pScene->GetClipPlane(kNames[axis], present, &enabled);
    // Clipping off disables the planes where they stand: the sheet opened
    // again starts from their positions, not from 100.
    const QxPlane plane = PlaneFor(axis, position[axis]);
    // Exact float comparison works here, since the same position and range give the same plane
    // again.
    const bool differs = !has || enabled != clipping || present.a != plane.a ||
                         present.b != plane.b || present.c != plane.c || present.d != plane.d;
    if (differs || final)
        m_pScene->SetClipPlane(kNames[axis], &plane, final ? 0 : 1, clipping);
}

void CHorizontalSection::SetAll() {
    for (int axis = 0; axis < 3; ++axis)
        SetPlane(axis, true);
}

QxBBox VxSectionRange(const QxBBox& box) {
    QxBBox range = box;
    range.Inflate(0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f);
    return range;
}

bool VxSectionEntryBox(const QxScene* scene, QxBBox& box) {
    const QxNode* top = scene ? scene->GetFirstTopNode() : nullptr;
    if (!top)
        return false;
    top->GetPropertyBoundingBox(box, 0);
    return true;
}
