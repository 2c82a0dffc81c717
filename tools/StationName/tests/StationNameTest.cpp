// The station name dialog on Qt's offscreen platform, and the program as a
// user starts it.
#include "ChildProcess.h"
#include "StationNameDlg.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sched.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace station_name_test {

using namespace std::chrono_literals;

// The dialog gives no accessor or object name for its labels, so a test finds them among its child
// widgets and compares their texts.
std::vector<QString> LabelTexts(const QWidget& dialog) {
    std::vector<QString> texts;
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        texts.push_back(label->text());
    return texts;
}

TEST(StationNameDlg, ShowsTheNameAsTheSystemGivesIt) {
    // Blanks and case kept: nothing is added or trimmed.
    const QString name = " Printer-PC 07 ";
    stationname::StationNameDlg dialog(name);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Varno Studio Tools");
    const auto labels = LabelTexts(dialog);
    EXPECT_NE(std::find(labels.begin(), labels.end(),
                        "Application utility for computer name recognition"),
              labels.end());
    EXPECT_NE(std::find(labels.begin(), labels.end(), "Detected Name:"), labels.end());
    EXPECT_EQ(dialog.NameBox()->text(), name);
    EXPECT_TRUE(dialog.NameBox()->isReadOnly());
    // AlignCenter is the horizontal and the vertical flag together, so the horizontal one is
    // masked out before it is compared.
    EXPECT_EQ(dialog.NameBox()->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    EXPECT_EQ(dialog.CopyButton()->text(), "Copy to clipboard");
    EXPECT_EQ(dialog.OkButton()->text(), "OK");
    EXPECT_TRUE(dialog.OkButton()->isDefault());

    // The pictures take their sizes, their white left out.
    EXPECT_EQ(dialog.Picture(0)->size(), QSize(75, 65));
    EXPECT_EQ(dialog.Picture(1)->size(), QSize(110, 100));
    for (int i = 0; i < 2; ++i) {
        const QImage mask = dialog.Picture(i)->Bitmap().mask().toImage();
        ASSERT_FALSE(mask.isNull());
        // The picture as the resources hold it, its white still there.
        const QImage picture(i == 0 ? ":/StationName/computer.bmp" : ":/StationName/station.bmp");
        // The loops below use the same x and y in both images, so their sizes must agree first.
        ASSERT_EQ(picture.size(), mask.size());
        int white = 0, shown = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const bool isWhite = picture.pixel(x, y) == qRgb(255, 255, 255);
                // A bitmap's image has one bit per pixel, and index 1 marks a pixel that is drawn.
                // SetBitmap masks exact white alone, so a pixel of 254,254,254 counts as shown.
                const bool visible = mask.pixelIndex(x, y) == 1;
                white += isWhite;
                shown += visible;
                EXPECT_EQ(visible, !isWhite) << i << " " << x << "," << y;
            }
        // Both counts must be above zero: a picture with no white, or with nothing else, would
        // pass the pixel comparison without showing that the mask separates the two.
        EXPECT_GT(white, 0);
        EXPECT_GT(shown, 0);
    }
    // Every control lies inside the dialog.
    for (const QWidget* child : dialog.findChildren<QWidget*>())
        EXPECT_TRUE(dialog.rect().contains(child->geometry())) << qPrintable(child->objectName());

    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(StationNameDlg, CopyPutsTheNameOnTheClipboardAndLeavesNothingSelected) {
    // A known text goes in first, so the name found afterwards can only have come from the click.
    QGuiApplication::clipboard()->setText("before");
    stationname::StationNameDlg dialog(QString("station-3"));
    dialog.show();
    // Selects "ati", three characters from index 2 of "station-3". OnCopy has to select the whole
    // text itself, or just this part would reach the clipboard.
    dialog.NameBox()->setSelection(2, 3);
    QTest::mouseClick(dialog.CopyButton(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "station-3");
    EXPECT_FALSE(dialog.NameBox()->hasSelectedText());
    EXPECT_EQ(dialog.NameBox()->text(), "station-3");
    EXPECT_TRUE(dialog.isVisible());
}

TEST(StationNameDlg, WithoutANameTheBoxIsEmpty) {
    stationname::StationNameDlg dialog(std::nullopt);
    EXPECT_TRUE(dialog.NameBox()->text().isEmpty());
    EXPECT_EQ(QString(stationname::kNoNameText), "Fail to detect the computer name");
}

// The program's window road, driven as a user: each window that comes up is
// noted and closed with its OK button.
std::vector<QString> WindowsShown(const std::optional<QString>& name) {
    std::vector<QString> shown;
    QTimer watch;
    // RunStationNameDialog blocks in the event loop of each window it opens, so the windows are
    // handled from this timer, which those loops keep serving. A tick that finds no modal window
    // gets null, fails both casts and does nothing.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            shown.push_back(QString("box %1: %2")
                                .arg(box->icon() == QMessageBox::Critical ? "error" : "other")
                                .arg(box->text()));
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        } else if (auto* dialog = dynamic_cast<stationname::StationNameDlg*>(modal)) {
            shown.push_back("dialog: " + dialog->NameBox()->text());
            QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
        }
    });
    // Started before the call below, which returns only once the last window is closed.
    watch.start(10);
    stationname::RunStationNameDialog(name, false);
    return shown;
}

TEST(StationNameDlg, WithoutANameTheFailureIsToldAndTheDialogStillOpensEmpty) {
    // The order matters: the error box comes first, and the dialog opens after it is closed, with
    // nothing behind "dialog: " because its box is empty.
    EXPECT_EQ(WindowsShown(std::nullopt),
              (std::vector<QString>{"box error: Fail to detect the computer name", "dialog: "}));
    EXPECT_EQ(WindowsShown(QString("station-5")), std::vector<QString>{"dialog: station-5"});
}

// Reads the name by another way than the gethostname call in HostName, so the two can be compared.
// getline drops the line's end; a file that cannot be opened gives an empty name.
std::string KernelHostName() {
    std::ifstream in("/proc/sys/kernel/hostname");
    std::string name;
    std::getline(in, name);
    return name;
}

// The program: the name printed as the kernel has it; the dialog's picture
// after Copy; an unknown argument.
TEST(StationNameProgram, PrintsCopiesAndTakesAPicture) {
    {
        ChildProcess program({STATIONNAME_PROGRAM, "--print"});
        const auto lines = program.ReadAll(30s);
        EXPECT_EQ(program.Wait(30s), 0);
        EXPECT_EQ(lines, std::vector<std::string>{KernelHostName()});
    }
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/stationnameXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string picture = std::string(dir) + "/dialog.png";
    {
        ChildProcess program({STATIONNAME_PROGRAM, "--copy", "--screenshot", picture});
        program.ReadAll(60s);
        EXPECT_EQ(program.Wait(60s), 0);
    }
    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString(picture), "PNG"));
    // The name differs from the one in the picture on purpose: the name box has a fixed geometry,
    // so the dialog's size does not depend on its text.
    stationname::StationNameDlg dialog(QString("x"));
    EXPECT_EQ(image.size(), dialog.size());
    {
        ChildProcess program({STATIONNAME_PROGRAM, "--bogus"});
        program.ReadAll(30s);
        EXPECT_EQ(program.Wait(30s), 2);
    }
    std::filesystem::remove_all(dir);
}

// A computer without a name (its name emptied in a name space of its own, as
// the system gives none): --print says so with the dialog's text and fails,
// printing no name.
TEST(StationNameProgram, WithoutANameSaysSo) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Only system calls between fork and exec: the test runs threads.
        dup2(out[1], 1);
        // The failure text goes to stderr and a name would go to stdout; with both in one pipe,
        // the comparison at the end covers them together.
        dup2(out[1], 2);
        close(out[0]);
        close(out[1]);
        // A new UTS name space alone needs privilege; the second try adds a user name space, in
        // which the process holds the rights it needs. The computer's own name stays as it is.
        if (unshare(CLONE_NEWUTS) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWUTS) != 0)
            _exit(77);
        if (sethostname("", 0) != 0)
            _exit(78);
        execl(STATIONNAME_PROGRAM, STATIONNAME_PROGRAM, "--print", static_cast<char*>(nullptr));
        // Reached only when execl fails. 79 is not among the codes that skip the test, so a
        // program that cannot be started fails it.
        _exit(79);
    }
    // The parent's copy of the write end must go, or read would never report the end of the output
    // and the loop below would hang.
    close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        text.append(buffer, std::size_t(n));
    }
    close(out[0]);
    int status = 0;
    // Waiting comes after the pipe is drained, so the child cannot be stuck writing to a full
    // pipe.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77 || WEXITSTATUS(status) == 78)
        GTEST_SKIP() << "no name space of its own can be made here";
    EXPECT_EQ(WEXITSTATUS(status), 1) << text;
    EXPECT_EQ(text, std::string(stationname::kNoNameText) + "\n");
}

} // namespace station_name_test
