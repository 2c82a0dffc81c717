#include "AboutSheet.h"

#include "StudioDialogs.h"

#include "VxBuildProperies/MaterialExports.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTabWidget>
#include <QVBoxLayout>

#include <string>

namespace about_sheet {

constexpr int kAboutId = 57664;

// The Debian packages of the outside libraries the program runs on.
constexpr const char* kLibraries[] = {
    "libqt6core6", "libqt6gui6",  "libqt6widgets6",  "libqt6dbus6", "libqt6opengl6", "libminizip1",
    "zlib1g",      "libpng16-16", "libjpeg62-turbo", "libcurl4",    "libglvnd0"};

// Returns the value of the first line whose trimmed key equals the given one exactly, case
// included. Only the first separator splits the line, so later ones stay in the value, and double
// quotes are removed wherever they stand. With '=' as separator, PRETTY_NAME="Some OS 1" gives
// Some OS 1. An unreadable file and a missing key both give an empty string.
QString FileValue(const QString& path, const QString& key, QChar sep) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        const int at = line.indexOf(sep);
        if (at > 0 && line.left(at).trimmed() == key)
            return line.mid(at + 1).trimmed().remove('"');
    }
    return {};
}

// The processor by the instruction sets it offers.
QString ProcessorText() {
    // Splitting into words makes contains() match whole flags, so "ssse3" does not count as "sse".
    // The newer set is tested first because a processor with sse2 lists sse too.
    const QStringList flags = FileValue("/proc/cpuinfo", "flags", ':').split(' ');
    const QString model = FileValue("/proc/cpuinfo", "model name", ':');
    const QString family = flags.contains("sse2")  ? "Pentium IV+"
                           : flags.contains("sse") ? "Pentium III"
                                                   : "Pentium II";
    return model.isEmpty() ? family : model + " (" + family + ")";
}

// What the package manager knows of the installed package: its version.
QString PackageVersion(const QString& package) {
    if (QStandardPaths::findExecutable("dpkg-query").isEmpty())
        return {};
    QProcess run;
    run.start("dpkg-query", {"-W", "-f=${Version}", package});
    // Blocks the calling thread for up to ten seconds. A failed start, a timeout and a package
    // unknown to dpkg-query all end in an empty version.
    if (!run.waitForFinished(10000) || run.exitCode() != 0) {
        run.kill();
        return {};
    }
    return QString::fromLocal8Bit(run.readAllStandardOutput()).trimmed();
}

QLabel* Line(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace about_sheet

QString CAboutTabDlg::CreditsText() {
    QString out;
    for (const char* package : about_sheet::kLibraries) {
        QFile f(QString("/usr/share/doc/%1/copyright").arg(package));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        if (!out.isEmpty())
            out += "\n" + QString(72, '=') + "\n\n";
        out += QString(package) + "\n\n" + QString::fromUtf8(f.readAll());
    }
    return out;
}

CAboutTabDlg::CAboutTabDlg(const QString& printer, QWidget* parent) : QDialog(parent) {
    using namespace about_sheet;
    setWindowTitle(tr("About Varno Studio"));
    CStudioDialogs::MarkDialog(this, kAboutId);
    auto* tabs = new QTabWidget(this);

    // About: the version, the printer and the computer, as the station's
    // support asks for them.
    auto* about = new QWidget(tabs);
    auto* aboutLayout = new QVBoxLayout(about);
    const QString version = QString::fromStdString(GetVersionString(""));
    const QString os = FileValue("/etc/os-release", "PRETTY_NAME", '=');
    const QString memory = FileValue("/proc/meminfo", "MemTotal", ':');
    // The value looks like "16000000 kB", so the first word is the number. Splitting an empty
    // string still yields one empty element, which keeps [0] valid and converts to 0.
    const long long totalKb = memory.split(' ')[0].toLongLong();
    const long long freeKb =
        FileValue("/proc/meminfo", "MemAvailable", ':').split(' ')[0].toLongLong();
    // One arg() call fills all ten places in a single pass, so a percent sign inside a value is
    // not taken for a placeholder. With 16000000 kB in total and 4000000 available, it shows 3906
    // MB and a load of 75 %; the check on the total avoids a division by zero.
    const QString text =
        QString("Varno Studio Ver. %1\n\nPrinter: %2\nSystem: %3 (%4, kernel %5)\n"
                "Memory: %6\nAvailable memory: %7 MB\nMemory load: %8 %\nProcessor: %9\n"
                "Processor flags: %10")
            .arg(version, printer, os, QSysInfo::currentCpuArchitecture(),
                 QSysInfo::kernelVersion(), memory, QString::number(freeKb / 1024),
                 QString::number(totalKb > 0 ? (totalKb - freeKb) * 100 / totalKb : 0),
                 ProcessorText(), FileValue("/proc/cpuinfo", "flags", ':'));
    auto* aboutText = Line(text, about);
    aboutText->setObjectName("aboutText");
    aboutText->setWordWrap(true);
    aboutLayout->addWidget(aboutText);
    aboutLayout->addStretch();
    CStudioDialogs::MarkText(this, text);
    tabs->addTab(about, tr("About Varno Studio"));

    // The materials module: the installed package and its patch lines.
    auto* materials = new QWidget(tabs);
    auto* mform = new QFormLayout(materials);
    auto* moduleVersion = Line(PackageVersion("varno-common"), materials);
    moduleVersion->setObjectName("moduleVersion");
    mform->addRow(tr("Module version:"), moduleVersion);
    QStringList patch;
    std::string logFolder;
    // Without a log folder the file name is empty, so open() fails and the fallback below is used.
    QFile info(GetLogFolder(logFolder)
                   ? QString::fromStdString(logFolder) + "/Material_Patch_Info.txt"
                   : QString());
    // Shows at most five reads of up to 1024 bytes; a longer line carries on in the next read and
    // uses up another of the five.
    if (info.open(QIODevice::ReadOnly | QIODevice::Text))
        for (int i = 0; i < 5 && !info.atEnd(); ++i)
            patch << QString::fromLocal8Bit(info.readLine(1024)).trimmed();
    else
        patch = {QString(), QString(), tr("Default")};
    auto* patchLines = Line(patch.join('\n'), materials);
    patchLines->setObjectName("patchInfo");
    mform->addRow(tr("Patch:"), patchLines);
    tabs->addTab(materials, tr("Materials Module"));

    // The outside libraries' notices.
    auto* credits = new QPlainTextEdit(tabs);
    credits->setObjectName("credits");
    credits->setReadOnly(true);
    credits->setPlainText(CreditsText());
    tabs->addTab(credits, tr("Credentials"));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addWidget(buttons);
    resize(560, 420);
}
