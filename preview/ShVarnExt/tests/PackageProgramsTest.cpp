// The thumbnailer and the information tool run as a file manager runs them,
// on packages zipped in the test by Python's zipfile (an outside writer),
// with a real picture of a Debian package and hostile archives. Pictures
// are read back by Qt.
#include <QBuffer>
#include <QImage>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

namespace package_programs_test {

namespace {

namespace fs = std::filesystem;

// One finished run. exitCode stays -1 when the pipe could not be opened or the shell did not exit
// normally; a program the shell cannot find gives the shell's own 127, so neither passes for the
// 0, 1 or 2 the tests expect.
struct ProgramRun {
    int exitCode = -1;
    std::string out, err;
};

// The program with its arguments (each quoted); stdout and stderr apart.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const fs::path& dir, const std::string& env = "") {
    // The environment goes in front of the program, as in "TZ=UTC LC_ALL=C '/path/tool'", so the
    // shell sets it for this one command and the test process keeps its own locale and zone.
    std::string command = env + " '" + program + "'";
    // Single quotes keep spaces, "%" and newlines as they are, but an argument must not hold a
    // single quote itself: it would end the quoting. The Python text in the last test uses double
    // quotes only.
    for (const std::string& a : args)
        command += " '" + a + "'";
    // popen carries stdout alone, so stderr goes through a file. Each run in the same folder
    // overwrites it, which is why its text is copied into the result before returning.
    const fs::path errFile = dir / "stderr.txt";
    command += " 2>'" + errFile.string() + "'";
    ProgramRun run;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    char buffer[512];
    // Reads up to the end of the output before closing; a program with more output than the pipe
    // holds would otherwise be cut off or left waiting.
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()))
        run.out += buffer;
    // release() hands the stream over, so that the pointer's deleter does not close it a second
    // time; the explicit pclose is needed because only it gives the exit status.
    const int status = pipe ? pclose(pipe.release()) : -1;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream e(errFile);
    run.err.assign(std::istreambuf_iterator<char>(e), {});
    return run;
}

// Counts line ends, not lines: a last line without its newline is not counted, so an expected 1
// also demands that the message ends with one.
int Lines(const std::string& text) {
    return int(std::count(text.begin(), text.end(), '\n'));
}

// Gives each test a folder of its own and the helpers that fill it. The helpers return values, so
// they use EXPECT, not ASSERT: after a failure they still return the path and the test goes on.
class PackagePrograms : public testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep tests that run at the same time apart.
        m_Dir = fs::temp_directory_path() /
                ("varn_package_test_" + std::to_string(getpid()) + "_" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder left by an earlier process that had the same id would bring stale files into
        // the checks for files that must not exist.
        fs::remove_all(m_Dir);
        fs::create_directories(m_Dir);
    }
    void TearDown() override { fs::remove_all(m_Dir); }

    // A zip of the entries (archive name, file path) with the comment, by
    // Python's zipfile; entries are stored under exactly the names given.
    fs::path Zip(const std::string& name,
                 const std::vector<std::pair<std::string, fs::path>>& entries,
                 const std::string& comment) {
        // The script takes the zip's path, the comment's file, then pairs of entry name and source
        // path from argument 3 on. One entry gives 5 arguments with the script's name, so the loop
        // runs once, with i = 3. The stream is a temporary, closed at the end of its statement, so
        // the script is complete before Python starts.
        const fs::path script = m_Dir / "zip.py";
        std::ofstream(script) << "import sys, zipfile\n"
                                 "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
                                 "z.comment = open(sys.argv[2], 'rb').read()\n"
                                 "for i in range(3, len(sys.argv), 2):\n"
                                 "    z.write(sys.argv[i + 1], sys.argv[i])\n"
                                 "z.close()\n";
        // The comment travels in a file, byte for byte, so that newlines and an empty comment need
        // no care on the command line.
        const fs::path commentFile = m_Dir / "comment.txt";
        std::ofstream(commentFile, std::ios::binary) << comment;
        const fs::path zip = m_Dir / name;
        std::vector<std::string> args{script.string(), zip.string(), commentFile.string()};
        for (const auto& [entry, path] : entries) {
            args.push_back(entry);
            args.push_back(path.string());
        }
        const ProgramRun run = RunProgram("python3", args, m_Dir);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return zip;
    }

    // Brings the picture to three 8-bit channels without alpha before it is saved, so that reading
    // it back loses no colour.
    fs::path WriteBmp(const std::string& name, const QImage& image) {
        const fs::path path = m_Dir / name;
        EXPECT_TRUE(image.convertToFormat(QImage::Format_RGB888)
                        .save(QString::fromStdString(path.string()), "BMP"));
        return path;
    }

    fs::path WriteBytes(const std::string& name, const std::string& bytes) {
        const fs::path path = m_Dir / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    fs::path m_Dir;
};

// A real picture from a Debian package (git's web logo, 72 x 27) on white.
QImage DebianPicture() {
    QImage logo("/usr/share/gitweb/static/git-logo.png");
    // A missing logo gives a null image, which the caller must test before using it.
    if (logo.isNull())
        return {};
    QImage flat(logo.size(), QImage::Format_RGB888);
    flat.fill(Qt::white);
    for (int y = 0; y < logo.height(); ++y)
        for (int x = 0; x < logo.width(); ++x) {
            const QColor c = logo.pixelColor(x, y);
            // Only fully opaque pixels are copied. Partly transparent ones stay white, not
            // blended, so the picture has no colours that depend on a rounding rule.
            if (c.alpha() == 255)
                flat.setPixelColor(x, y, c);
        }
    return flat;
}

TEST_F(PackagePrograms, ThumbnailsShowThePackagesPreviewScaledNeverEnlarged) {
    const QImage real = DebianPicture();
    ASSERT_FALSE(real.isNull()) << "git's gitweb logo is missing";
    // Left half red, right half blue, 64 x 40: the halves stay pure when shrunk.
    QImage halves(64, 40, QImage::Format_RGB888);
    // The border between the colours lies at x = 32. At width 48 the scale is 3/4, so it falls at
    // 24, and at width 32 it falls at 16: both times on a pixel edge.
    halves.fill(Qt::blue);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 32; ++x)
            halves.setPixelColor(x, y, Qt::red);
    const fs::path realBmp = WriteBmp("real.bmp", real);
    const fs::path halvesBmp = WriteBmp("halves.bmp", halves);
    const fs::path scene = WriteBytes("scene.vtf", std::string(3000, 'x'));
    const fs::path realPackage =
        Zip("real.vrndf", {{"preview.bmp", realBmp}, {"tray.vtf", scene}}, "T\nA");
    // The preview is not the archive's first item, and a larger item comes first.
    const fs::path laterPreview =
        Zip("later.vdf", {{"tray.vtf", scene}, {"Preview.BMP", halvesBmp}}, "T\nA");

    // size is the side asked for with -s; shown is the exact size the thumbnail must have.
    struct Row {
        const char* name;
        fs::path package;
        int size;
        QSize shown;
    };
    // The size bounds the longer side. 72 x 27 at 36 is halved, and 13.5 rounds up to 14; at 256
    // it stays as it is. 64 x 40 at 48 gives 40 * 3/4 = 30. The later package also names its entry
    // "Preview.BMP", so these rows need a lookup that ignores letter case.
    const Row rows[] = {{"not enlarged", realPackage, 256, QSize(72, 27)},
                        {"shrunk, the other side rounded", realPackage, 36, QSize(36, 14)},
                        {"a preview that is not the first item", laterPreview, 32, QSize(32, 20)},
                        {"tall side", laterPreview, 48, QSize(48, 30)}};
    for (const Row& row : rows) {
        const fs::path out = m_Dir / "thumb.png";
        // All rows share one output name. Without the removal, a run that wrote nothing could pass
        // on the picture of the row before.
        fs::remove(out);
        const ProgramRun run =
            RunProgram(VARNO_THUMBNAILER,
                       {"-s", std::to_string(row.size), row.package.string(), out.string()}, m_Dir);
        EXPECT_EQ(run.exitCode, 0) << row.name << ": " << run.err;
        // Success is silent on both streams.
        EXPECT_EQ(run.out + run.err, "") << row.name;
        const QImage thumb(QString::fromStdString(out.string()));
        // Fatal, because the pixel checks below need coordinates inside the picture; a missing
        // file loads as a null image and stops here too.
        ASSERT_EQ(thumb.size(), row.shown) << row.name;
        // Only the unscaled row can be compared pixel by pixel, and both images must be in the
        // same format for the comparison to hold. For the row shrunk to 36 the size alone is
        // checked.
        if (row.package == realPackage && row.shown == real.size()) {
            EXPECT_EQ(thumb.convertToFormat(QImage::Format_RGB888), real) << row.name;
        } else if (row.package == laterPreview) {
            // At width 32 half is 16: column 15 must still be pure red and column 16 already pure
            // blue, so a shifted or mirrored picture fails.
            const int half = row.shown.width() / 2;
            EXPECT_EQ(thumb.pixelColor(0, 0), QColor(Qt::red)) << row.name;
            EXPECT_EQ(thumb.pixelColor(half - 1, row.shown.height() - 1), QColor(Qt::red))
                << row.name;
            EXPECT_EQ(thumb.pixelColor(half, 0), QColor(Qt::blue)) << row.name;
        }
    }
    EXPECT_FALSE(fs::exists(m_Dir / "thumb.png.tmp"));
}

TEST_F(PackagePrograms, ThumbnailerRefusesWhatItCannotShowAndWritesNothing) {
    QImage small(8, 8, QImage::Format_RGB888);
    small.fill(Qt::green);
    const fs::path bmp = WriteBmp("small.bmp", small);
    const fs::path scene = WriteBytes("scene.vtf", "tray");
    // A bitmap header claiming 100000 x 100000 pixels in a few bytes.
    std::string giant(62, '\0');
    // The header's fields are little-endian: A0 86 01 is 0x0186A0 = 100000, for the width at 18
    // and again for the height at 22. With 24 bits a pixel that claims about 30 GB, while 4096
    // bytes of pixels follow the 62 of the header.
    giant[0] = 'B';
    giant[1] = 'M';
    giant[10] = 62;
    giant[14] = 40;
    giant[18] = char(0xA0), giant[19] = char(0x86), giant[20] = 1;
    giant[22] = char(0xA0), giant[23] = char(0x86), giant[24] = 1;
    giant[26] = 1;
    giant[28] = 24;
    const fs::path giantBmp = WriteBytes("giant.bmp", giant + std::string(4096, '\x7f'));
    // More than 64 MB unpacked (it packs into a few kilobytes).
    const fs::path hugeBmp = m_Dir / "huge.bmp";
    {
        // The block closes the stream, so the whole file is on disk before Python packs it. 65
        // blocks of 1 MiB and the two letters make 68,157,442 bytes, just past 64 MiB
        // (67,108,864).
        std::ofstream f(hugeBmp, std::ios::binary);
        f << "BM";
        const std::string zeros(1 << 20, '\0');
        for (int i = 0; i < 65; ++i)
            f << zeros;
    }
    const fs::path dotdot = Zip("dotdot.vrndf", {{"../preview.bmp", bmp}, {"tray.vtf", scene}}, "");
    const fs::path noPreview = Zip("none.vrndf", {{"tray.vtf", scene}}, "");
    const fs::path oversized = Zip("giant.vrndf", {{"preview.bmp", giantBmp}}, "");
    const fs::path huge = Zip("huge.vrndf", {{"preview.bmp", hugeBmp}}, "");
    const fs::path notZip = WriteBytes("text.vrndf", "just text, no archive");

    // errLines is the exact number of lines on stderr. An empty says is found at position 0 of any
    // text, so rows without one pass that check.
    struct Row {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        int errLines;
        const char* says = ""; // text the error line holds, when given
    };
    const std::string out = (m_Dir / "out.png").string();
    // Exit code 1 means that no thumbnail could be made, 2 that the command line was wrong. Sizes
    // below 32 give 1 without a message, the other refusals explain themselves.
    const Row rows[] = {
        {"'../' names are no preview", {"-s", "64", dotdot.string(), out}, 1, 1},
        {"no preview", {"-s", "64", noPreview.string(), out}, 1, 1},
        {"an oversized preview", {"-s", "64", oversized.string(), out}, 1, 1},
        {"a preview past 64 MB", {"-s", "64", huge.string(), out}, 1, 1},
        {"not a package", {"-s", "64", notZip.string(), out}, 1, 1, "not a readable zip archive"},
        {"no such file",
         {"-s", "64", (m_Dir / "gone.vrndf").string(), out},
         1,
         1,
         "gone.vrndf: No such file or directory"},
        // Below 32 the package is not even opened: a missing one answers the same.
        {"size 31", {"-s", "31", (m_Dir / "gone.vrndf").string(), out}, 1, 0},
        {"size 16", {"-s", "16", notZip.string(), out}, 1, 0},
        {"no arguments", {}, 2, 1},
        {"no size switch", {"64", notZip.string(), out}, 2, 1},
        // The fault, then the usage.
        {"size not a number", {"-s", "big", notZip.string(), out}, 2, 2},
        {"one argument too many", {"-s", "64", notZip.string(), out, "x"}, 2, 1}};
    // The output is not removed between rows: no row may create it, so one that does also fails
    // the rows after it.
    for (const Row& row : rows) {
        const ProgramRun run = RunProgram(VARNO_THUMBNAILER, row.args, m_Dir);
        EXPECT_EQ(run.exitCode, row.exitCode) << row.name;
        EXPECT_EQ(Lines(run.err), row.errLines) << row.name << ": " << run.err;
        EXPECT_NE(run.err.find(row.says), std::string::npos) << row.name << ": " << run.err;
        EXPECT_EQ(run.out, "") << row.name;
        EXPECT_FALSE(fs::exists(out)) << row.name;
    }
    // Nothing appeared beside the test folder either.
    EXPECT_FALSE(fs::exists(m_Dir.parent_path() / "preview.bmp"));
    // Searches for the name as a part, so leftovers such as "out.png.tmp" are caught as well as
    // the file itself.
    for (const auto& entry : fs::directory_iterator(m_Dir))
        EXPECT_EQ(entry.path().string().find("out.png"), std::string::npos) << entry.path();
}

TEST_F(PackagePrograms, InfoNamesTypeParentMaterialsDateAndSizeAndNeverWritesTheFile) {
    QImage pic(4, 4, QImage::Format_RGB888);
    pic.fill(Qt::gray);
    const fs::path bmp = WriteBmp("p.bmp", pic);
    // 2023-12-25 10:30:00 UTC.
    const time_t when = 1703500200;
    struct Row {
        const char* name;
        fs::path file;
        std::string env;
        std::string expected;
    };
    const fs::path three =
        Zip("three.vrndf", {{"preview.bmp", bmp}}, "Assembly\nVeroClear\nAgilus30");
    // The empty line is dropped before lines are counted and the last newline adds none, so
    // VeroClear becomes the second piece and is the one material shown.
    const fs::path gap = Zip("gap.vrndf", {{"preview.bmp", bmp}}, "Assembly\n\nVeroClear\n");
    const fs::path none = Zip("none.vdf", {{"preview.bmp", bmp}}, "");
    // As the package writer marks materials a tray has none of.
    const fs::path unnamed =
        Zip("unnamed.vrndf", {{"preview.bmp", bmp}}, "Packed Assembly File\n\n,\n,\n,");
    // The first line is the package's title and never a material. Of the next two, VeroClear is
    // kept and the lone "," passed over, so no trailing ", " appears.
    const fs::path single =
        Zip("single.vrndf", {{"preview.bmp", bmp}}, "Packed Assembly File\nVeroClear\n,\n,\n,");
    // Exactly 10,240 bytes and no archive: no package, no tip.
    const fs::path plain = WriteBytes("plain.vrndf", std::string(10240, 'v'));
    // Its row needs the de_DE.UTF-8 locale on the machine: in the C locale the date would read
    // 12/25/23 and the row would fail.
    const fs::path german = Zip("german.vrndf", {{"preview.bmp", bmp}}, "");
    // Works out the size as the tip does, bytes / 1024 with one decimal: 1536 bytes give "1.5". It
    // is computed from the finished file because the packed length depends on Python's compressor.
    const auto size = [](const fs::path& p) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", double(fs::file_size(p)) / 1024.0);
        return std::string(text);
    };
    // The texts are compared whole, so order, spacing and the final newline count. With no
    // materials the space after "Parent Materials:" remains.
    const Row rows[] = {
        {"three lines", three, "TZ=UTC LC_ALL=C",
         "Type: Varno Studio Files\nParent Materials: VeroClear, Agilus30\nDate Modified: 12/25/23 "
         "10:30:00\nSize " +
             size(three) + " KB\n"},
        {"an empty line skipped", gap, "TZ=UTC LC_ALL=C",
         "Type: Varno Studio Files\nParent Materials: VeroClear\nDate Modified: 12/25/23 "
         "10:30:00\nSize " +
             size(gap) + " KB\n"},
        {"no materials marked", unnamed, "TZ=UTC LC_ALL=C",
         "Type: Varno Studio Files\nParent Materials: \nDate Modified: 12/25/23 10:30:00\nSize " +
             size(unnamed) + " KB\n"},
        {"one material marked", single, "TZ=UTC LC_ALL=C",
         "Type: Varno Studio Files\nParent Materials: VeroClear\nDate Modified: 12/25/23 "
         "10:30:00\nSize " +
             size(single) + " KB\n"},
        {"no comment", none, "TZ=UTC LC_ALL=C",
         "Type: Varno Studio Files\nParent Materials: \nDate Modified: 12/25/23 10:30:00\nSize " +
             size(none) + " KB\n"},
        // The date in the user's locale and zone, the size in the C locale.
        {"German dates, C numbers", german, "TZ=Europe/Berlin LC_ALL=de_DE.UTF-8",
         "Type: Varno Studio Files\nParent Materials: \nDate Modified: 25.12.2023 11:30:00\nSize " +
             size(german) + " KB\n"}};
    for (const Row& row : rows) {
        // Sets access and modification time after the package is written, since writing it set
        // them to now. Only with a fixed time can the expected date be a constant.
        const utimbuf times{when, when};
        ASSERT_EQ(utime(row.file.c_str(), &times), 0);
        std::ifstream before(row.file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(before)), {});
        const ProgramRun run = RunProgram(VARNO_FILEINFO, {row.file.string()}, m_Dir, row.env);
        EXPECT_EQ(run.exitCode, 0) << row.name << ": " << run.err;
        EXPECT_EQ(run.out, row.expected) << row.name;
        // Read only: the same bytes and the same time afterwards.
        std::ifstream after(row.file, std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), {}), bytes) << row.name;
        // Only the modification time is compared; reading the file may itself move the access
        // time.
        struct stat st {};
        ASSERT_EQ(stat(row.file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, when) << row.name;
    }

    // Nothing that is not a package is called one.
    const fs::path empty = WriteBytes("empty.vrndf", "");
    // One file for each way to fail: a missing path, plain bytes, an empty file and a folder. Each
    // must give one line on stderr and nothing on stdout, so a caller never takes part of a tip
    // for an answer.
    for (const fs::path& file : {m_Dir / "gone.vrndf", plain, empty, m_Dir}) {
        const ProgramRun failed = RunProgram(VARNO_FILEINFO, {file.string()}, m_Dir);
        EXPECT_EQ(failed.exitCode, 1) << file;
        EXPECT_EQ(Lines(failed.err), 1) << file << ": " << failed.err;
        EXPECT_EQ(failed.out, "") << file;
    }
    // A missing argument gives 2, as with the thumbnailer, apart from the 1 of a file that is no
    // package.
    const ProgramRun noArgs = RunProgram(VARNO_FILEINFO, {}, m_Dir);
    EXPECT_EQ(noArgs.exitCode, 2);
}

TEST_F(PackagePrograms, TheFileTypeAndTheThumbnailerEntryNameThePackages) {
    // Read from the source tree. A file that cannot be opened gives an empty text, so the searches
    // below fail rather than pass.
    std::ifstream entry(std::string(VARNO_SOURCE_DIR) +
                        "/preview/ShVarnExt/data/varno.thumbnailer");
    const std::string thumbnailer((std::istreambuf_iterator<char>(entry)), {});
    // The newlines on both sides make this a match of the whole line. Its order, size, input,
    // output, is the one the tests above pass to the thumbnailer.
    EXPECT_NE(thumbnailer.find("\nExec=varno-thumbnailer -s %s %i %o\n"), std::string::npos);
    EXPECT_NE(thumbnailer.find("\nMimeType=application/x-varno-assembly;\n"), std::string::npos);
    // The type file, read by Python's XML parser.
    const ProgramRun run = RunProgram(
        "python3",
        {"-c",
         "import sys, xml.etree.ElementTree as E; n = \"{http://www.freedesktop.org/standards/"
         "shared-mime-info}\"; t = E.parse(sys.argv[1]).getroot().find(n + \"mime-type\"); "
         "print(t.get(\"type\"), *sorted(g.get(\"pattern\") for g in t.findall(n + \"glob\")))",
         std::string(VARNO_SOURCE_DIR) + "/preview/ShVarnExt/data/varno-assembly.xml"},
        m_Dir);
    // The patterns are sorted before printing, so their order in the XML is free, but one too many
    // or too few changes the line. The type must equal the one in the thumbnailer entry, or the
    // desktop would not connect the two.
    EXPECT_EQ(run.out, "application/x-varno-assembly *.vdf *.vrndf\n") << run.err;
}

} // namespace

} // namespace package_programs_test
