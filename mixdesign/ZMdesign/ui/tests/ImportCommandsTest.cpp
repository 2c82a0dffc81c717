// The two import commands as a user runs them: "Import &Bitmaps" with its
// file dialog of several files into the selected slices, and "Import S&TL"
// with the file dialog and the "Import STL" size dialog, on a model of a
// Debian package measured by admesh.
#include "FrameTestSupport.h"
#include "ZMdesignUi/EditingDialogs.h"
#include "platform/Profile.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>

#include <cmath>
#include <fstream>
#include <sstream>

namespace import_commands_test {

using zmd_ui_test::AnswerMessage;
using zmd_ui_test::FrameTest;
using zmd_ui_test::OnModal;
using ImportCommands = FrameTest;

// An 8-bit bitmap of grey levels, bottom row first, drawn from rows of
// palette indices ('0' .. '3').
void WriteGreyBitmap(const std::string& path, const std::vector<std::string>& rows,
                     const std::vector<int>& levels) {
    const int w = int(rows[0].size()), h = int(rows.size());
    const int stride = (w + 3) / 4 * 4;
    const int palette = int(levels.size()) * 4;
    std::string bytes(std::size_t(54 + palette + stride * h), '\0');
    auto put32 = [&](int at, uint32_t v) {
        for (int k = 0; k < 4; ++k)
            bytes[std::size_t(at + k)] = char(v >> (8 * k) & 0xFF);
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, uint32_t(bytes.size()));
    put32(10, uint32_t(54 + palette));
    put32(14, 40);
    put32(18, uint32_t(w));
    put32(22, uint32_t(h));
    bytes[26] = 1;
    bytes[28] = 8;
    put32(46, uint32_t(levels.size()));
    for (std::size_t k = 0; k < levels.size(); ++k)
        for (int c = 0; c < 3; ++c)
            bytes[54 + 4 * k + std::size_t(c)] = char(levels[k]);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            bytes[std::size_t(54 + palette + (h - 1 - y) * stride + x)] =
                char(rows[std::size_t(y)][std::size_t(x)] - '0');
    std::ofstream(path, std::ios::binary) << bytes;
}

void SelectSlices(zmd::CMainFrame& frame, const std::vector<int>& slices) {
    QListWidget* list = frame.SliceList()->List();
    list->clearSelection();
    for (int s : slices)
        list->item(s)->setSelected(true);
}

// Chooses `files` (names in `folder`) in the next file dialog, keeping the
// folder it started in.
void ChooseFiles(const std::string& folder, const std::vector<std::string>& files,
                 QString* started = nullptr, QString* title = nullptr) {
    OnModal<QFileDialog>([=](QFileDialog* d) {
        if (started)
            *started = d->directory().absolutePath();
        if (title)
            *title = d->windowTitle();
        d->setDirectory(QString::fromStdString(folder));
        QString names;
        for (const std::string& f : files)
            names += " \"" + QString::fromStdString(f) + "\"";
        // Typed into the name field as a user does, several names quoted.
        auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(edit, nullptr);
        edit->setText(files.size() == 1 ? QString::fromStdString(files[0]) : names.trimmed());
        static_cast<QDialog*>(d)->accept();
    });
}

// Five selected slices and three files: the files in name order, over and
// over (slices get files 1, 2, 3, 1, 2); grey levels 0, 128, 255 are slots
// 0, 2, 1.
TEST_F(ImportCommands, BitmapsGoIntoTheSelectedSlicesInNameOrder) {
    const std::string unit = MakeUnit("u.zmu", 4, 3, 6);
    const std::string folder = Path("pictures");
    std::filesystem::create_directories(folder);
    const std::vector<int> levels = {255, 0, 128};
    const std::vector<std::vector<std::string>> pictures = {
        {"0000", "1111", "2222"}, {"0120", "0120", "0120"}, {"2101", "0000", "1212"}};
    // Slots of the levels: 255 brightest -> 1, 0 darkest -> 0, 128 -> 2.
    const char slotOf[3] = {'1', '0', '2'};
    for (std::size_t k = 0; k < pictures.size(); ++k)
        WriteGreyBitmap(folder + "/p" + std::to_string(k + 1) + ".bmp", pictures[k], levels);
    zmd::CMainFrame& frame = StartWith(unit);
    EXPECT_FALSE(frame.IsCommandEnabled(zmd::kCmdImportBitmaps));
    SelectSlices(frame, {1, 2, 3, 4, 5});
    ASSERT_TRUE(frame.IsCommandEnabled(zmd::kCmdImportBitmaps));
    QString title;
    ChooseFiles(folder, {"p3.bmp", "p1.bmp", "p2.bmp"}, nullptr, &title);
    ASSERT_EQ(frame.RunCommand(zmd::kCmdImportBitmaps), zmd::CommandResult::kDone);
    EXPECT_EQ(title, "Open Bitmaps");
    EXPECT_TRUE(frame.isWindowModified());
    ASSERT_TRUE(frame.SaveDocumentTo(Path("out.zmu")));
    for (int s = 1; s <= 5; ++s) {
        const auto& picture = pictures[std::size_t((s - 1) % 3)];
        std::vector<std::string> expected;
        for (const std::string& row : picture) {
            std::string cells;
            for (char c : row)
                cells += slotOf[c - '0'];
            expected.push_back(cells);
        }
        EXPECT_EQ(Dump(Path("out.zmu"), s), expected) << "slice " << s;
    }
    // Slice 0 was not selected and keeps what it had.
    EXPECT_EQ(Dump(Path("out.zmu"), 0), Dump(unit, 0));
    EXPECT_EQ(platform::profile::GetString(Path("ini") + "/ZMdesign.ini", "Settings",
                                           "Import Bitmap Dir"),
              folder);

    // The next import starts in that folder; a bitmap of another size is
    // asked about, and Cancel leaves the unit as it is.
    WriteGreyBitmap(folder + "/wide.bmp", {"01010", "10101"}, {0, 255});
    QString started, question;
    ChooseFiles(folder, {"wide.bmp"}, &started);
    AnswerMessage(QMessageBox::Cancel, &question);
    SelectSlices(frame, {0});
    frame.Document().SetModifiedFlag(false);
    EXPECT_EQ(frame.RunCommand(zmd::kCmdImportBitmaps), zmd::CommandResult::kFailed);
    EXPECT_EQ(started.toStdString(), folder);
    EXPECT_EQ(question, "Bitmap size does not match unit dimensions.\nContinue anyway?");
    EXPECT_FALSE(frame.Document().IsModified());
}

// A file that is no bitmap is refused with the reason; nothing changes.
TEST_F(ImportCommands, ABrokenBitmapIsRefusedWithItsReason) {
    const std::string unit = MakeUnit("u.zmu", 4, 3, 2);
    std::ofstream(Path("bad.bmp")) << "BM but nothing more";
    zmd::CMainFrame& frame = StartWith(unit);
    SelectSlices(frame, {0});
    QString text;
    ChooseFiles(Path(""), {"bad.bmp"});
    AnswerMessage(QMessageBox::Ok, &text);
    EXPECT_EQ(frame.RunCommand(zmd::kCmdImportBitmaps), zmd::CommandResult::kFailed);
    EXPECT_TRUE(text.endsWith("Read bitmap error")) << text.toStdString();
    EXPECT_FALSE(frame.Document().IsModified());
}

// A pure random unit asks before any file is chosen; Cancel keeps it random
// and opens no file dialog.
TEST_F(ImportCommands, APureRandomUnitAsksFirst) {
    const std::string unit = MakeUnit("u.zmu", 4, 3, 2);
    Ok({"--seed", "3", "randomize", unit, "--pixels", "50,20,10", "--entire"});
    zmd::CMainFrame& frame = StartWith(unit);
    ASSERT_EQ(frame.Document().Settings().Random, 1);
    SelectSlices(frame, {0});
    QString text;
    AnswerMessage(QMessageBox::Cancel, &text);
    EXPECT_EQ(frame.RunCommand(zmd::kCmdImportBitmaps), zmd::CommandResult::kFailed);
    EXPECT_EQ(text, "Material will cease to be pure random.\nProceed anyway?");
    EXPECT_EQ(frame.Document().Settings().Random, 1);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

struct AdmeshBounds {
    double min[3] = {0, 0, 0}, max[3] = {0, 0, 0};
};

// The model's extent as admesh prints it ("Min X = ..., Max X = ...").
AdmeshBounds BoundsOf(const std::string& model) {
    AdmeshBounds b;
    const auto r = zmd_test::RunProgram("/usr/bin/admesh", {model});
    const char axes[3] = {'X', 'Y', 'Z'};
    for (int k = 0; k < 3; ++k) {
        const std::string key = std::string("Min ") + axes[k] + " = ";
        const std::size_t at = r.output.find(key);
        EXPECT_NE(at, std::string::npos) << r.output;
        if (at == std::string::npos)
            continue;
        std::istringstream line(r.output.substr(at + key.size()));
        std::string maxWord, axis, equals;
        char comma;
        line >> b.min[k] >> comma >> maxWord >> axis >> equals >> b.max[k];
    }
    return b;
}

// The dialog proposes the model's width in cells at the unit's resolution
// and keeps its proportions; the unit made has the sizes chosen and the
// cells zmd_tool makes of the same model and sizes.
TEST_F(ImportCommands, StlModelBecomesAUnitOfTheChosenSize) {
    const std::string model = "/usr/share/openscad/testdata/stl/adns2610_dev_circuit_inv.stl";
    if (!std::filesystem::exists(model) || !std::filesystem::exists("/usr/bin/admesh"))
        GTEST_SKIP() << "openscad-testing-data or admesh is not installed";
    const std::string unit = MakeUnit("u.zmu", 5, 5, 5);
    zmd::CMainFrame& frame = StartWith(unit);
    const zmd::UnitSettings& s = frame.Document().Settings();
    const AdmeshBounds b = BoundsOf(model);
    const double width = b.max[0] - b.min[0];
    const int proposedX = int(std::floor(width * s.DpiX / 25.4 + 0.5));
    const double ratio[3] = {1, (b.max[1] - b.min[1]) / width * s.DpiY / s.DpiX,
                             (b.max[2] - b.min[2]) / width * s.DpiZ / s.DpiX};
    const std::string folder = std::filesystem::path(model).parent_path().string();
    QString title;
    ChooseFiles(folder, {std::filesystem::path(model).filename().string()}, nullptr, &title);
    int proposed[3] = {0, 0, 0};
    QString caption, button;
    OnModal<zmd::CImportStlDialog>([&](zmd::CImportStlDialog* d) {
        caption = d->windowTitle();
        button = d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->text();
        for (int k = 0; k < 3; ++k)
            proposed[k] = d->size[std::size_t(k)]->value();
        d->keepAspect->setChecked(true);
        d->size[0]->setValue(60);
        d->accept();
    });
    ASSERT_EQ(frame.RunCommand(zmd::kCmdImportStl), zmd::CommandResult::kDone);
    EXPECT_EQ(title, "Open STL");
    EXPECT_EQ(caption, "Import STL");
    EXPECT_EQ(button, "Import");
    EXPECT_EQ(proposed[0], proposedX);
    for (int k = 1; k < 3; ++k)
        EXPECT_EQ(proposed[k], std::max(1, int(std::floor(proposedX * ratio[k] + 0.5)))) << k;
    const int chosen[3] = {60, std::max(1, int(std::floor(ratio[1] * 60 + 0.5))),
                           std::max(1, int(std::floor(ratio[2] * 60 + 0.5)))};
    EXPECT_EQ(std::make_tuple(s.SizeX, s.SizeY, s.SizeZ),
              std::make_tuple(chosen[0], chosen[1], chosen[2]));
    const std::string ini = Path("ini") + "/ZMdesign.ini";
    EXPECT_EQ(platform::profile::GetString(ini, "Settings", "Import STL Dir"), folder);
    EXPECT_EQ(platform::profile::GetString(ini, "Dialog\\Import Stl", "Keep Aspect"), "1");

    ASSERT_TRUE(frame.SaveDocumentTo(Path("window.zmu")));
    Ok({"--draw-with", std::to_string(s.DrawWith), "import-stl", model, Path("tool.zmu"),
        "--models", "2", "--x", std::to_string(chosen[0]), "--y", std::to_string(chosen[1]), "--z",
        std::to_string(chosen[2]), "--dpi", std::to_string(s.DpiX), std::to_string(s.DpiY),
        std::to_string(s.DpiZ)});
    EXPECT_EQ(zmd_test::ReadCells(Path("window.zmu")), zmd_test::ReadCells(Path("tool.zmu")));
    EXPECT_EQ(frame.SliceList()->List()->count(), chosen[2]);
}

// A file that is no model is reported and the unit stays.
TEST_F(ImportCommands, AnUnreadableModelIsReported) {
    const std::string unit = MakeUnit("u.zmu", 4, 3, 2);
    std::ofstream(Path("bad.stl")) << "solid x\nfacet normal 0 0 0\n outer loop\n  vertex 1 2\n";
    zmd::CMainFrame& frame = StartWith(unit);
    QString text;
    ChooseFiles(Path(""), {"bad.stl"});
    AnswerMessage(QMessageBox::Ok, &text);
    EXPECT_EQ(frame.RunCommand(zmd::kCmdImportStl), zmd::CommandResult::kFailed);
    EXPECT_TRUE(text.startsWith(QString::fromStdString(Path("bad.stl")))) << text.toStdString();
    EXPECT_EQ(frame.Document().Settings().SizeX, 4);
    EXPECT_FALSE(frame.Document().IsModified());
}

} // namespace import_commands_test
