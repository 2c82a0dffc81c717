/*
 * Paints the client's command icons and printer pictures at run time with QPainter. A command id
 * goes through ClientIcon to Command, whose chosen lambda paints onto the square canvas that Drawn
 * prepares. A model name goes through Find to a row of kPictures, which yields a picture id and a
 * lamp flag; PrinterPicture then looks that id up in its own table. The two tables share ids and
 * lamp counts, so a new family with its own look needs matching rows in both. QPixmap needs a
 * running QGuiApplication.
 */
#include "LocalJQUi/ClientIcons.h"

#include <QPainter>
#include <QPainterPath>

#include <array>
#include <cstring>

namespace client_icons {

constexpr int kSize = 36;
const QColor kInk(40, 40, 40);
const QColor kBlue(30, 90, 170);
const QColor kRed(190, 40, 40);

// A picture drawn by `draw` on a transparent square.
template <class Draw> QIcon Drawn(Draw draw) {
    QPixmap pixmap(kSize, kSize);
    // A new pixmap holds undefined pixels, so it is cleared before painting.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kInk, 2));
    draw(p);
    // The painter is still in scope at the return, so it is ended explicitly before the icon takes
    // the pixmap.
    p.end();
    return QIcon(pixmap);
}

// A printer seen from the front: cabinet, window, tray.
void PrinterShape(QPainter& p, const QRectF& box) {
    p.setBrush(QColor(225, 225, 230));
    p.drawRoundedRect(box, 3, 3);
    p.setBrush(QColor(90, 150, 210));
    // The window scales with the box: a box 22 by 24 at (4, 6) gets one 15.4 by 10.8 at (7.3,
    // 10.8).
    p.drawRect(QRectF(box.left() + box.width() * 0.15, box.top() + box.height() * 0.2,
                      box.width() * 0.7, box.height() * 0.45));
}

// Coordinates lie within the kSize square. An id without a case gives a null QIcon.
QIcon Command(int id) {
    switch (id) {
    case 57600: // New Job: a page with a folded corner and a plus
        return Drawn([](QPainter& p) {
            p.setBrush(Qt::white);
            p.drawPolygon(QPolygonF({{8, 4}, {22, 4}, {28, 10}, {28, 32}, {8, 32}}));
            p.setPen(QPen(kBlue, 3));
            p.drawLine(QPointF(18, 14), QPointF(18, 26));
            p.drawLine(QPointF(12, 20), QPointF(24, 20));
        });
    case 32808: // Set Printer: a printer and a plug
        return Drawn([](QPainter& p) {
            PrinterShape(p, QRectF(4, 6, 22, 24));
            p.setPen(QPen(kBlue, 2));
            p.drawLine(QPointF(26, 18), QPointF(33, 18));
            // Filled with the window's blue, because PrinterShape leaves its brush set.
            p.drawRect(QRectF(29, 13, 4, 10));
        });
    case 32778: // Machine Status: a gauge
        return Drawn([](QPainter& p) {
            p.setBrush(Qt::white);
            p.drawEllipse(QRectF(4, 4, 28, 28));
            p.setPen(QPen(kRed, 3));
            p.drawLine(QPointF(18, 18), QPointF(26, 10));
        });
    case 32776: // Notifications: a bell
        return Drawn([](QPainter& p) {
            QPainterPath bell;
            bell.moveTo(8, 26);
            bell.cubicTo(10, 20, 9, 6, 18, 6);
            bell.cubicTo(27, 6, 26, 20, 28, 26);
            bell.closeSubpath();
            p.setBrush(QColor(240, 200, 60));
            p.drawPath(bell);
            p.drawEllipse(QRectF(15, 26, 6, 6));
        });
    case 32771: // Delete: a red cross
        return Drawn([](QPainter& p) {
            p.setPen(QPen(kRed, 5, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(9, 9), QPointF(27, 27));
            p.drawLine(QPointF(27, 9), QPointF(9, 27));
        });
    case 32777: // View: an eye
        return Drawn([](QPainter& p) {
            QPainterPath eye;
            eye.moveTo(4, 18);
            eye.quadTo(18, 4, 32, 18);
            // The curve only reaches halfway to its control point, so the lids peak at y 11 and 25
            // and the pupil, from 13 to 23, fits between.
            eye.quadTo(18, 32, 4, 18);
            p.setBrush(Qt::white);
            p.drawPath(eye);
            p.setBrush(kBlue);
            p.drawEllipse(QRectF(13, 13, 10, 10));
        });
    case 32772: // Properties: an "i" in a circle
        return Drawn([](QPainter& p) {
            p.setBrush(kBlue);
            p.drawEllipse(QRectF(4, 4, 28, 28));
            p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
            // The round cap turns this single point into a dot as wide as the pen.
            p.drawPoint(QPointF(18, 11));
            p.drawLine(QPointF(18, 17), QPointF(18, 26));
        });
    case 32779: // Edit: a pencil
        return Drawn([](QPainter& p) {
            p.setBrush(QColor(240, 170, 50));
            p.drawPolygon(QPolygonF({{8, 24}, {24, 8}, {28, 12}, {12, 28}}));
            p.setBrush(kInk);
            p.drawPolygon(QPolygonF({{8, 24}, {12, 28}, {6, 30}}));
        });
    case 57664: // About: a question mark
        return Drawn([](QPainter& p) {
            QFont font = p.font();
            // A size in pixels keeps the glyph within the canvas whatever the screen's DPI.
            font.setPixelSize(28);
            font.setBold(true);
            p.setFont(font);
            p.setPen(kBlue);
            p.drawText(QRectF(0, 0, kSize, kSize), Qt::AlignCenter, "?");
        });
    case localjqui::kClientIcon: // the program: a printer with a queue of jobs
        return Drawn([](QPainter& p) {
            PrinterShape(p, QRectF(3, 8, 24, 24));
            p.setBrush(QColor(240, 200, 60));
            for (int i = 0; i < 3; ++i)
                p.drawRect(QRectF(28, 8 + 8 * i, 6, 6));
        });
    default:
        return {};
    }
}

struct PictureOf {
    const char* family; // the start of the model's name
    int id;
    bool singleLamp;
};
// The size must equal the number of rows: a surplus row would have a null family, which Find would
// pass to std::string::find.
constexpr std::array<PictureOf, 6> kPictures = {{
    {"VESK", 212, false},
    {"Mixora", 213, false},
    {"Dovina", 214, true},
    {"Trivane", 215, false},
    {"Orvex", 228, true},
    {"Varno12Pro", 228, true},
}};

// Matches the family anywhere in the name, case-sensitively, and the first row in table order
// wins. The result points into the static table, so callers don't free it; null means no family
// matched.
const PictureOf* Find(const std::string& model) {
    for (const PictureOf& p : kPictures)
        if (model.find(p.family) != std::string::npos)
            return &p;
    return nullptr;
}

} // namespace client_icons

namespace localjqui {

QIcon ClientIcon(int command) {
    return client_icons::Command(command);
}

// An unmatched model gets 216, the grey two-lamp cabinet in PrinterPicture.
int PrinterPictureId(const std::string& model) {
    const auto* found = client_icons::Find(model);
    return found ? found->id : 216;
}

bool IsSingleLamp(const std::string& model) {
    const auto* found = client_icons::Find(model);
    return found && found->singleLamp;
}

// Each family its own cabinet: wide or tall, its colour, one or two lamps.
QPixmap PrinterPicture(int id) {
    struct Look {
        int id;
        double width; // share of the picture
        QColor body;
        int lamps;
    };
    static const std::array<Look, 6> looks = {{
        {212, 0.9, QColor(200, 205, 215), 2},
        {213, 0.95, QColor(60, 70, 90), 2},
        {214, 0.55, QColor(235, 235, 235), 1},
        {215, 0.8, QColor(120, 130, 150), 2},
        {216, 0.7, QColor(170, 170, 170), 2},
        {228, 0.5, QColor(40, 90, 150), 1},
    }};
    // Index 4 is the row for 216, used for an unknown id; reordering the table changes this
    // fallback.
    Look look = looks[4];
    for (const Look& l : looks)
        if (l.id == id)
            look = l;
    QPixmap pixmap(160, 120);
    pixmap.fill(QColor(1, 33, 86));
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Widths are shares of 150, leaving a margin in the 160 canvas: 0.5 gives a body 75 wide
    // starting at x 42.5.
    const double w = 150 * look.width;
    const QRectF body((160 - w) / 2, 10, w, 100);
    p.setPen(QPen(Qt::black, 2));
    p.setBrush(look.body);
    p.drawRoundedRect(body, 6, 6);
    p.setBrush(QColor(150, 200, 240));
    p.drawRect(body.adjusted(w * 0.12, 18, -w * 0.12, -40));
    p.setBrush(QColor(240, 220, 80));
    for (int i = 0; i < look.lamps; ++i) {
        // One lamp sits in the centre, two at 30% and 70% of the body: for id 212, 135 wide from x
        // 12.5, at x 53 and 107.
        const double x = look.lamps == 1 ? body.center().x() : body.left() + w * (0.3 + 0.4 * i);
        p.drawEllipse(QPointF(x, body.bottom() - 20), 5, 5);
    }
    return pixmap;
}

} // namespace localjqui
