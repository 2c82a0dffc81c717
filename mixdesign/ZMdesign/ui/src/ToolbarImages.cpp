/*
 * Draws the toolbar and program icons with painter calls instead of loading picture files.
 * CommandIcon asks HasImage whether an id has a picture, then Picture prepares a scaled painter
 * for each size and Draw chooses the shapes. A new command needs an entry in both HasImage and
 * Draw: with only the first its icon is blank, with only the second it gets none.
 */
#include "ZMdesignUi/ToolbarImages.h"

#include "ZMdesignUi/DesignerCommands.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace zmd {

namespace toolbar_images {

// Every picture is drawn on a 32 x 32 grid and kept at 16 and 32 pixels.
constexpr int kGrid = 32;

const QColor kInk(0x30, 0x30, 0x30);
const QColor kPaper(0xFF, 0xFF, 0xFF);
const QColor kAccent(0x40, 0xA0, 0x40);
const QColor kFolder(0xE0, 0xB0, 0x40);

// Outlines a sheet whose top right corner is cut off by 6 units, so r must be larger than that
// both ways. The outline uses whatever pen the caller has set.
void Page(QPainter& p, QRectF r) {
    QPainterPath page;
    page.moveTo(r.left(), r.top());
    page.lineTo(r.right() - 6, r.top());
    page.lineTo(r.right(), r.top() + 6);
    page.lineTo(r.right(), r.bottom());
    page.lineTo(r.left(), r.bottom());
    page.closeSubpath();
    p.setBrush(kPaper);
    p.drawPath(page);
}

// An isometric cube with face `face` (0 top, 1 front, 2 left) filled.
void Cube(QPainter& p, int face) {
    const QPointF top[4] = {{16, 4}, {28, 10}, {16, 16}, {4, 10}};
    const QPointF front[4] = {{16, 16}, {28, 10}, {28, 23}, {16, 29}};
    const QPointF left[4] = {{4, 10}, {16, 16}, {16, 29}, {4, 23}};
    // The order fixes the meaning of `face`. The three faces meet at (16, 16), so their shared
    // edges must be changed together.
    const QPointF* faces[3] = {top, front, left};
    for (int k = 0; k < 3; ++k) {
        p.setBrush(k == face ? kAccent : kPaper);
        p.drawPolygon(faces[k], 4);
    }
}

void Shape(QPainter& p, bool ellipse, bool solid) {
    // An outline shape has no brush, so the toolbar shows through its middle.
    p.setBrush(solid ? QBrush(kAccent) : Qt::NoBrush);
    const QRectF r(5, 8, 22, 16);
    if (ellipse)
        p.drawEllipse(r);
    else
        p.drawRect(r);
}

// Relies on the pen and scale that Picture has set. Within a case, later shapes cover earlier
// ones, so the order of the calls is the stacking order.
void Draw(QPainter& p, int id) {
    switch (id) {
    case kCmdNew:
        Page(p, QRectF(7, 3, 18, 26));
        break;
    case kCmdOpen: {
        p.setBrush(kFolder);
        const QPointF back[6] = {{3, 8}, {11, 8}, {14, 11}, {27, 11}, {27, 27}, {3, 27}};
        p.drawPolygon(back, 6);
        // The front flap goes over the back and leans to the right, which makes the folder look
        // open.
        const QPointF flap[4] = {{3, 27}, {8, 15}, {31, 15}, {27, 27}};
        p.drawPolygon(flap, 4);
        break;
    }
    case kCmdSave:
        p.setBrush(QColor(0x40, 0x60, 0xB0));
        p.drawRect(QRectF(4, 4, 24, 24));
        p.setBrush(kPaper);
        p.drawRect(QRectF(9, 4, 14, 9));
        p.drawRect(QRectF(8, 18, 16, 10));
        break;
    case kCmdCopy:
        Page(p, QRectF(4, 3, 15, 20));
        Page(p, QRectF(13, 9, 15, 20));
        break;
    case kCmdPaste:
        p.setBrush(kFolder);
        p.drawRect(QRectF(5, 5, 18, 24));
        p.setBrush(kInk);
        p.drawRect(QRectF(10, 3, 8, 4));
        Page(p, QRectF(13, 12, 15, 18));
        break;
    case kCmdViewTop:
    case kCmdViewFront:
    case kCmdViewLeft:
        // The difference is the face index, so the ids must stay consecutive in the order top,
        // front, left. HasImage tests them as a range on the same terms.
        Cube(p, id - kCmdViewTop);
        break;
    case kCmdShowNeighbors:
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) {
                // Squares of 8 at a step of 9 leave a gap of 1 and run from 3 to 29; the middle
                // one is marked.
                p.setBrush(i == 1 && j == 1 ? kAccent : kPaper);
                p.drawRect(QRectF(3 + 9 * i, 3 + 9 * j, 8, 8));
            }
        break;
    case kCmdTransparent:
        p.setBrush(kAccent);
        p.drawRect(QRectF(4, 4, 17, 17));
        // An alpha of 110 out of 255 lets the green square show where the two overlap, from 11 to
        // 21 on both axes.
        p.setBrush(QColor(0x40, 0x60, 0xB0, 110));
        p.drawRect(QRectF(11, 11, 17, 17));
        break;
    case kCmdToolSelect: {
        p.setBrush(kPaper);
        const QPointF arrow[7] = {{9, 3},   {9, 25},  {14, 20}, {18, 29},
                                  {22, 27}, {18, 19}, {25, 19}};
        p.drawPolygon(arrow, 7);
        break;
    }
    // The tool pictures go by their offset from kCmdToolSelect, so reordering the tool ids would
    // swap pictures without any compile error.
    case kCmdToolSelect + 1:
        p.setBrush(kAccent);
        p.drawEllipse(QPointF(16, 16), 5, 5);
        break;
    case kCmdToolSelect + 2:
        // Replaces the ink pen for good, which does no harm because each picture has its own
        // painter.
        p.setPen(QPen(kAccent, 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(6, 26), QPointF(26, 6));
        break;
    case kCmdToolSelect + 3:
    case kCmdToolSelect + 4:
        Shape(p, false, id == kCmdToolSelect + 4);
        break;
    case kCmdToolSelect + 5:
    case kCmdToolSelect + 6:
        Shape(p, true, id == kCmdToolSelect + 6);
        break;
    case kCmdMultislice:
        // Counts down so that the rear layers, shifted right and up by 4 units each, are drawn
        // first and the marked front layer ends on top.
        for (int k = 2; k >= 0; --k) {
            p.setBrush(k == 0 ? kAccent : kPaper);
            const QPointF layer[4] = {{4.0 + 4 * k, 14.0 - 4 * k},
                                      {20.0 + 4 * k, 14.0 - 4 * k},
                                      {16.0 + 4 * k, 24.0 - 4 * k},
                                      {0.0 + 4 * k + 2, 24.0 - 4 * k}};
            p.drawPolygon(layer, 4);
        }
        break;
    default:
        break;
    }
}

bool HasImage(int id) {
    switch (id) {
    case kCmdNew:
    case kCmdOpen:
    case kCmdSave:
    case kCmdCopy:
    case kCmdPaste:
    case kCmdShowNeighbors:
    case kCmdTransparent:
    case kCmdMultislice:
        return true;
    default:
        return (id >= kCmdViewTop && id <= kCmdViewLeft) ||
               (id >= kCmdToolSelect && id <= kCmdToolSolidEllipse);
    }
}

QPixmap Picture(int id, int size) {
    QPixmap pixmap(size, size);
    // A new pixmap has undefined contents, so it is cleared before the painter opens.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // From here on one unit is size / 32 pixels, for the pen as well: at size 16 the 1.5 wide ink
    // line is 0.75 pixels.
    p.scale(double(size) / kGrid, double(size) / kGrid);
    p.setPen(QPen(kInk, 1.5));
    Draw(p, id);
    return pixmap;
}

QPixmap ProgramPicture(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.scale(double(size) / kGrid, double(size) / kGrid);
    // The view's colours of model materials 1 .. 3 and of the support.
    const QColor colours[4] = {QColor(0x40, 0xA0, 0x40), QColor(0xA0, 0x40, 0x40),
                               QColor(0x40, 0x40, 0xA0), QColor(0xC0, 0xC0, 0x40)};
    // Each row is the one above moved on by one, so each colour occurs once in every row and
    // column.
    const int pattern[4][4] = {{0, 1, 2, 3}, {1, 2, 3, 0}, {2, 3, 0, 1}, {3, 0, 1, 2}};
    p.setPen(QPen(kInk, 1.0));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            p.setBrush(colours[pattern[y][x]]);
            // Four squares of 7 starting at 2 end at 30, leaving the same margin on all sides.
            p.drawRect(QRectF(2 + 7 * x, 2 + 7 * y, 7, 7));
        }
    return pixmap;
}

} // namespace toolbar_images

QIcon ProgramIcon() {
    QIcon icon;
    // Each size is drawn anew rather than scaled from one picture, which keeps the lines sharp.
    for (int size : {16, 32, 48, 64})
        icon.addPixmap(toolbar_images::ProgramPicture(size));
    return icon;
}

QIcon CommandIcon(int id) {
    // An id without a picture gives a null icon, which callers can detect with isNull().
    if (!toolbar_images::HasImage(id))
        return {};
    QIcon icon;
    for (int size : {16, 24, 32})
        icon.addPixmap(toolbar_images::Picture(id, size));
    return icon;
}

} // namespace zmd
