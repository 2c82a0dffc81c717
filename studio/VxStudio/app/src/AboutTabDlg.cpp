#include "AboutTabDlg.h"

#include "VxStudio/AboutTexts.h"

#include "VxBuildProperies/MaterialExports.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSysInfo>
#include <QTabWidget>
#include <QVBoxLayout>

namespace about_tab_dlg {

// The value of `key` in a "key<sep>value" file (os-release, meminfo,
// cpuinfo); empty when missing.
QString FileValue(const QString& path, const QString& key, QChar sep) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& raw : f.read(1 << 20).split('\n')) {
        const QString line = QString::fromUtf8(raw);
        const int at = line.indexOf(sep);
        if (at > 0 && line.left(at).trimmed() == key)
            return line.mid(at + 1).trimmed().remove('"');
    }
    return {};
}

// Kilobytes of a meminfo line ("MemTotal:  16318040 kB").
qint64 MemInfoKb(const char* key) {
    return FileValue("/proc/meminfo", key, ':').section(' ', 0, 0).toLongLong();
}

// A package as the package manager has it installed: its version and the
// day it was installed ("DD.MM.YYYY"); both empty when it is not installed.
struct Installed {
    QString version, date;
};
Installed InstalledPackage(const QString& name) {
    Installed out;
    QProcess query;
    query.start("dpkg-query", {"-W", "-f", "${db:Status-Status}\t${Version}", name});
    if (!query.waitForFinished(3000) || query.exitStatus() != QProcess::NormalExit ||
        query.exitCode() != 0) {
        query.kill();
        query.waitForFinished(1000);
        return out;
    }
    const QStringList fields = QString::fromUtf8(query.readAllStandardOutput()).split('\t');
    if (fields.size() != 2 || fields[0] != "installed")
        return out;
    out.version = fields[1].trimmed();
    for (const QString& list :
         {"/var/lib/dpkg/info/" + name + ".list", "/var/lib/dpkg/info/" + name + ":amd64.list"})
        if (QFileInfo info(list); info.exists()) {
            out.date = info.lastModified().toString("dd.MM.yyyy");
            break;
        }
    return out;
}

QLabel* Value(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// The about page: name and version, memory, system and processor.
QWidget* AboutPage(const QString& printer) {
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    // The program's own version: it is known without an installed
    // package (a build run where it was made) and is the one its package
    // carries.
    form->addRow(Value(QString("Varno Studio Ver. ") + VARNO_STUDIO_VERSION));
    const qint64 total = MemInfoKb("MemTotal"), available = MemInfoKb("MemAvailable");
    form->addRow("Available Physical Memory:",
                 Value(QString::asprintf("%d MB", int(available / 1024))));
    const unsigned load = total > 0 ? unsigned((total - available) * 100 / total) : 0;
    form->addRow("System Resources:", Value(QString::asprintf("%u %%", load)));
    // The system's own name, then its kernel between dashes.
    const QString os = FileValue("/etc/os-release", "PRETTY_NAME", '=');
    form->addRow("Operating System:",
                 Value(os + " -" + QSysInfo::kernelType() + " " + QSysInfo::kernelVersion() + " (" +
                       QSysInfo::currentCpuArchitecture() + ")-"));
    form->addRow("Processor:", Value(FileValue("/proc/cpuinfo", "model name", ':')));
    form->addRow("Printer:", Value(printer));
    form->addRow(Value("Varno Studio prepares trays for Varno 3D printers.\n"
                       "For support, contact your Varno reseller."));
    return page;
}

// The materials page: the installed module (the materials package, shipped
// on its own with a version of its own; none installed leaves its version and
// date empty) and its patch information.
QWidget* MaterialsPage() {
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    const Installed module = InstalledPackage("varno-materials");
    QString texts[5];
    std::string folder;
    QFile patch;
    if (GetLogFolder(folder)) {
        patch.setFileName(QString::fromStdString(folder) + "/Material_Patch_Info.txt");
        if (!patch.open(QIODevice::ReadOnly))
            patch.setFileName({});
    }
    if (patch.isOpen()) {
        const std::vector<std::string> lines = PatchInfoLines(patch.read(64 * 1024).toStdString());
        for (std::size_t i = 0; i < lines.size() && i < 5; ++i)
            texts[i] = QString::fromStdString(lines[i]);
    } else {
        texts[1] = module.date;
        texts[2] = "Default";
    }
    form->addRow("Module version:", Value(module.version));
    form->addRow("Module Date:", Value(texts[1]));
    form->addRow("Module Properties:", Value(texts[2]));
    form->addRow("", Value(texts[3]));
    form->addRow("", Value(texts[4]));
    return page;
}

QWidget* CreditsPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* edit = new QPlainTextEdit(QString::fromStdString(CreditsText()));
    edit->setReadOnly(true);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit->setObjectName("credits");
    layout->addWidget(edit);
    return page;
}

// A page's texts, one a line: labels with their values, edits whole.
QString PageText(QWidget* page) {
    QStringList lines;
    if (auto* form = qobject_cast<QFormLayout*>(page->layout())) {
        for (int row = 0; row < form->rowCount(); ++row) {
            QString line;
            QLabel* last = nullptr;
            for (QFormLayout::ItemRole role :
                 {QFormLayout::LabelRole, QFormLayout::FieldRole, QFormLayout::SpanningRole})
                if (QLayoutItem* item = form->itemAt(row, role))
                    if (auto* label = qobject_cast<QLabel*>(item->widget());
                        label && label != last) {
                        // A spanning row answers for both roles: its label once.
                        line +=
                            (line.isEmpty() || label->text().isEmpty() ? "" : " ") + label->text();
                        last = label;
                    }
            lines << line;
        }
    }
    for (auto* edit : page->findChildren<QPlainTextEdit*>())
        lines << edit->toPlainText();
    return lines.join('\n');
}

} // namespace about_tab_dlg

CAboutTabDlg::CAboutTabDlg(const QString& printer, QWidget* parent) : QDialog(parent) {
    using namespace about_tab_dlg;
    if (parent)
        setWindowIcon(parent->windowIcon());
    auto* layout = new QVBoxLayout(this);
    m_pTabs = new QTabWidget(this);
    m_pTabs->addTab(AboutPage(printer), "About Varno Studio");
    m_pTabs->addTab(MaterialsPage(), "Materials Module");
    m_pTabs->addTab(CreditsPage(), "Credentials");
    layout->addWidget(m_pTabs);
    // OK only: the sheet changes nothing.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    resize(560, 420);
}

QString CAboutTabDlg::PagesText() const {
    QStringList pages;
    for (int i = 0; i < m_pTabs->count(); ++i)
        pages << "[" + m_pTabs->tabText(i) + "]\n" + about_tab_dlg::PageText(m_pTabs->widget(i));
    return pages.join('\n');
}
