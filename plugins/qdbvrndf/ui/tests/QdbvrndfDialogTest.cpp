// The toolkit's model-file dialog on a package: the picture it shows is the
// one stored in the package, which the dialog asks the package plug-in of the
// toolkit's qdb folder for, not a rendering of the models; the package is not
// opened for it.
#include "QxTestSupport.h"

#include "QCModelFileASM.h"

#include "qwgenapp/CQModelFileDialog.h"
#include "qxscene/QxScene.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace qdbvrndf_dialog_test {

// The mean red, green and blue of a picture (0-255).
void MeanColour(const QImage& image, double out[3]) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    double sum[3] = {0, 0, 0};
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb c = rgb.pixel(x, y);
            sum[0] += qRed(c);
            sum[1] += qGreen(c);
            sum[2] += qBlue(c);
        }
    const double n = double(rgb.width()) * rgb.height();
    for (int k = 0; k < 3; ++k)
        out[k] = n > 0 ? sum[k] / n : 0;
}

TEST(QdbvrndfDialog, OpenDialogShowsThePackagesStoredPicture) {
    qxtest::TempDir dir;
    QxScene scene;
    const std::string model = dir / "a.stl";
    qxtest::WriteBinaryStl(model, qxtest::BoxSoup(0, 0, 0, 10, 10, 5));
    QxNode* root = scene.GetFirstTopNode();
    ASSERT_NE(root->InsertFile(model.c_str(), nullptr, nullptr, QxNode::kAfterLast), nullptr);
    const std::string package = dir / "pack.vrndf";
    QCModelFileASM writer;
    ASSERT_EQ(writer.Write(package.c_str(), root, nullptr), 1);
    // The stored picture as unzip extracts it: the oracle.
    const std::string stored = dir / "stored.bmp";
    ASSERT_EQ(std::system(("unzip -p '" + package + "' preview.bmp > '" + stored + "'").c_str()),
              0);
    QImage expected(QString::fromStdString(stored));
    ASSERT_EQ(expected.size(), QSize(128, 128));

    CQModelFileOpenDialog dialog;
    dialog.selectFile(QString::fromStdString(package));
    emit dialog.currentChanged(QString::fromStdString(package));
    // Only looked at: opening a package would unpack its models beside it.
    EXPECT_FALSE(dialog.pGetInfo()->bRead);
    EXPECT_FALSE(std::filesystem::exists(dir / "pack"));
    const auto* label = dialog.findChild<QLabel*>("preview");
    ASSERT_NE(label, nullptr);
    const QPixmap shown = label->pixmap();
    // The square picture kept square in the 160 x 100 place (a rendering
    // would fill it), its colours the stored picture's.
    ASSERT_EQ(shown.size(), QSize(100, 100));
    double want[3], got[3];
    MeanColour(expected, want);
    MeanColour(shown.toImage(), got);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(got[k], want[k], 3.0) << "channel " << k;

    // A model file without a picture of its own is read and rendered.
    emit dialog.currentChanged(QString::fromStdString(model));
    EXPECT_TRUE(dialog.pGetInfo()->bRead);
    EXPECT_EQ(label->pixmap().size(), QSize(160, 100));
}

} // namespace qdbvrndf_dialog_test
