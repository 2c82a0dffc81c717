// The header control on Qt's offscreen platform, in a table of three
// columns: its sections and the space past them take the header colour,
// also where a style sheet would draw the sections otherwise, and the texts
// stay; a screenshot in out/screenshots.
#include "VxGenUi/ColorHdrControl.h"

#include <QDir>
#include <QStandardItemModel>
#include <QTableView>
#include <gtest/gtest.h>

namespace color_hdr_control_test {

TEST(VxGenUiHeader, SectionsAndTheRestInTheHeaderColour) {
    QStandardItemModel model(2, 3);
    model.setHorizontalHeaderLabels({"Name", "Material", "Size"});
    QTableView table;
    auto* header = new CColorHdrControl(Qt::Horizontal, &table);
    table.setHorizontalHeader(header);
    table.setModel(&model);
    // Sections drawn otherwise by the style: the control's colour wins.
    table.setStyleSheet("QHeaderView::section { background-color: rgb(255, 0, 0); }");
    QPalette palette = header->palette();
    palette.setColor(QPalette::Button, QColor(10, 120, 200));
    header->setPalette(palette);
    for (int c = 0; c < 3; ++c)
        header->resizeSection(c, 80);
    table.resize(400, 120);
    table.show();
    const QImage picture = header->grab().toImage();
    ASSERT_FALSE(picture.isNull());
    const QColor colour(10, 120, 200);
    EXPECT_EQ(header->HeaderColor(), colour);
    struct Row {
        const char* where;
        int x;
    };
    // Inside each section away from its text and lines, and past the last.
    const Row rows[] = {{"first", 70}, {"second", 150}, {"third", 230}, {"past the last", 300}};
    const int y = picture.height() / 2;
    for (const Row& row : rows) {
        ASSERT_LT(row.x, picture.width()) << row.where;
        EXPECT_EQ(picture.pixelColor(row.x, y), colour) << row.where;
    }
    // The texts are drawn: the first section holds pixels of another colour.
    int others = 0;
    for (int x = 2; x < 60; ++x)
        others += picture.pixelColor(x, y) != colour;
    EXPECT_GT(others, 0);
    const QString shots = QString(VARNO_SOURCE_DIR) + "/out/screenshots";
    QDir().mkpath(shots);
    EXPECT_TRUE(table.grab().save(shots + "/VxGenUi_header.png"));
}

} // namespace color_hdr_control_test
