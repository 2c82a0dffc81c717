// The side pane's picture button offscreen: which paths give a picture (the
// job queue program names them), and how it looks with either server.
#include "VxJobViewsUi/PreviewWnd.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace preview_wnd_test {

namespace fs = std::filesystem;

class PreviewWndTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = "/tmp/previewwndXXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_Dir = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(m_Dir, ec);
    }
    std::string Path(const std::string& name) const { return m_Dir + "/" + name; }
    std::string m_Dir;
};

// A path names a picture only when it is a plain file holding a readable
// picture of a sane size; anything else drops the picture shown, and a pipe
// is never opened (reading it would hold the window).
TEST_F(PreviewWndTest, OnlyAReadablePictureShows) {
    QImage good(64, 40, QImage::Format_RGB32);
    good.fill(QColor(200, 10, 10));
    ASSERT_TRUE(good.save(QString::fromStdString(Path("tray.png"))));
    std::ofstream(Path("job.vzf"), std::ios::binary) << std::string("PK\x03\x04 not a picture", 20);
    std::ofstream(Path("cut.png"), std::ios::binary) << std::string("\x89PNG\r\n\x1a\n", 8);
    // A bitmap header that claims 100000 x 100000 pixels and holds none.
    std::string huge(54, '\0');
    huge[0] = 'B', huge[1] = 'M';
    auto put = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            huge[std::size_t(at + i)] = char(v >> (8 * i));
    };
    put(10, 54), put(14, 40), put(18, 100000), put(22, 100000), put(26, 1 | 24 << 16);
    std::ofstream(Path("huge.bmp"), std::ios::binary) << huge;
    ASSERT_EQ(mkfifo(Path("pipe.png").c_str(), 0600), 0);
    fs::create_directories(Path("folder.png"));

    CPreviewWnd preview;
    const struct {
        std::string path;
        bool shows;
    } rows[] = {{Path("tray.png"), true},     {"", false},
                {Path("missing.png"), false}, {Path("tray.png"), true},
                {Path("job.vzf"), false},     {Path("cut.png"), false},
                {Path("huge.bmp"), false},    {Path("pipe.png"), false},
                {Path("folder.png"), false}};
    int loaded = 0;
    for (const auto& row : rows) {
        EXPECT_EQ(preview.LoadPicture(QString::fromStdString(row.path)), row.shows) << row.path;
        EXPECT_EQ(preview.HasPicture(), row.shows) << row.path;
        loaded += row.shows;
        EXPECT_EQ(preview.PicturesLoaded(), loaded) << row.path;
        EXPECT_EQ(preview.PicturePath().toStdString(), row.shows ? row.path : "") << row.path;
        if (row.shows)
            EXPECT_EQ(preview.Picture().pixelColor(5, 5), QColor(200, 10, 10));
    }
}

// With the printer's own server the picture is a button: the hand cursor
// and the tip; with the client program neither. The picture fills the
// button's middle, the rest stays white.
TEST_F(PreviewWndTest, LooksWithEitherServer) {
    CPreviewWnd preview;
    EXPECT_FALSE(preview.IsGlobal());
    EXPECT_TRUE(preview.toolTip().isEmpty());
    EXPECT_EQ(preview.cursor().shape(), Qt::ArrowCursor);
    preview.SetGlobal(true);
    EXPECT_EQ(preview.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(preview.toolTip().contains("Tray Preview"));
    EXPECT_TRUE(preview.toolTip().contains("Click to magnify the Tray Preview pane and enable "
                                           "viewing the job from different angles"));
    preview.SetGlobal(false);
    EXPECT_TRUE(preview.toolTip().isEmpty());

    QImage picture(100, 50, QImage::Format_RGB32);
    picture.fill(QColor(0, 0, 220));
    ASSERT_TRUE(picture.save(QString::fromStdString(Path("wide.png"))));
    ASSERT_TRUE(preview.LoadPicture(QString::fromStdString(Path("wide.png"))));
    preview.resize(200, 200);
    const QImage drawn = preview.grab().toImage();
    // 200 x 100 in the middle: rows 50 to 149.
    EXPECT_EQ(drawn.pixelColor(100, 100), QColor(0, 0, 220));
    EXPECT_EQ(drawn.pixelColor(100, 20), QColor(Qt::white));
    EXPECT_EQ(drawn.pixelColor(100, 180), QColor(Qt::white));
}

} // namespace preview_wnd_test
