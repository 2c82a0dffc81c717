// The application's commands that belong to no tray: the professional and
// multi-material modes, the sample trays of new trays, the printer's
// connection and properties, the tip of the day, updates, direct printing,
// troubleshooting and the model accuracy calibration tray.
#include "StudioApp.h"
#include "StudioDialogs.h"
#include "VarnoMainFrame.h"

#include "LayerSection/LayerSection.h"
#include "VxBuildProperies/DialogProvider.h"
#include "VxBuildProperies/MaterialExports.h"
#include "VxGen/VxModes.h"
#include "VxGen/VxProfile.h"
#include "VxJQClient/JobRosterClient.h"
#include "VxJQClient/LoclJQnClient.h"
#include "VxProperiesLink/VxProperiesLink.h"
#include "platform/Folders.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>

#include <filesystem>
#include <map>
#include <string>

namespace studio_app_commands {

constexpr int kProfessionalMode = 40260, kMultiMaterialMode = 40261, kSampleTray = 40320,
              kSampleTrayLast = 40323, kMachineProperties = 40276, kTipOfTheDay = 40285,
              kDirectPrinting = 40286, kCheckForUpdates = 40287, kTroubleshooting = 40296,
              kCalibrationTray = 40462, kConnect = 40279;

// Message 3: a mode change waits for the next start.
constexpr int kNextRunId = 3;
constexpr const char* kNextRunText = "The configuration changes you have made will not take "
                                     "effect until the next time you run the application.";

// The sample trays of 40320 .. 40323.
constexpr const char* kSampleTrays[] = {"10Inch", "Belvon Tray", "10Inch Mixora500",
                                        "10Inch Vesk 500V"};

// The packages this system is installed as.
constexpr const char* kPackages[] = {"varno-common", "varno-printer", "varno-workstation",
                                     "varno-tools", "varno-materials"};

// The tray's new-tray template ("VxDocTypes" "Tray.NewTemplate").
std::string NewTemplate() {
    return VxGetProfileString("VxDocTypes", "Tray.NewTemplate", "");
}

// The calibration model of a machine type, beside the program; empty when
// the type has none.
std::string CalibrationModel(int machineType) {
    const char* file = nullptr;
    switch (machineType) {
    case 2:
    case 3:
    case 5:
    case 12:
    case 14:
        file = "x&y calibration 250 260.stl";
        break;
    case 4:
    case 7:
    case 8:
    case 11:
        file = "x&y calibration 330 350.stl";
        break;
    case 6:
    case 10:
    case 16:
    case 19:
        file = "x&y calibration 500.stl";
        break;
    case 9:
    case 13:
    case 18:
        file = "Scale 290x190x10.stl";
        break;
    case 15:
        file = "Scale 230x190.stl";
        break;
    default:
        return {};
    }
    return (QCoreApplication::applicationDirPath() + "/Model Accuracy/").toStdString() + file;
}

// What the package manager says of this system's packages, one line a
// package: its installed and candidate versions (apt-cache policy), "not
// known" for a package it has no record of, or that it could not be asked.
QString PackageReport() {
    QStringList names;
    for (const char* p : kPackages)
        names << p;
    if (QStandardPaths::findExecutable("apt-cache").isEmpty())
        return QObject::tr("The package manager could not be asked about: %1")
            .arg(names.join(", "));
    QProcess run;
    run.start("apt-cache", QStringList{"policy"} + names);
    if (!run.waitForFinished(20000)) {
        run.kill();
        run.waitForFinished();
        return QObject::tr("The package manager did not answer about: %1").arg(names.join(", "));
    }
    // "NAME:" starts a package's block, "  Installed: V" and "  Candidate:
    // V" follow.
    std::map<QString, std::pair<QString, QString>> known;
    QString current;
    for (const QString& line : QString::fromLocal8Bit(run.readAllStandardOutput()).split('\n')) {
        if (!line.startsWith(' ') && line.endsWith(':'))
            current = line.chopped(1);
        else if (!current.isEmpty() && line.trimmed().startsWith("Installed:"))
            known[current].first = line.trimmed().mid(10).trimmed();
        else if (!current.isEmpty() && line.trimmed().startsWith("Candidate:"))
            known[current].second = line.trimmed().mid(10).trimmed();
    }
    QStringList lines;
    for (const QString& name : names) {
        const auto found = known.find(name);
        if (found == known.end())
            lines << QObject::tr("%1: not known to the package manager").arg(name);
        else
            lines << QObject::tr("%1: installed %2, available %3")
                         .arg(name, found->second.first, found->second.second);
    }
    return lines.join('\n');
}

} // namespace studio_app_commands

void CVarnoStudioApp::MapStudioAppCommands() {
    using namespace studio_app_commands;
    MapCommand(
        kProfessionalMode,
        [this](int) {
            bVxSetAdvancedMode(bVxGetAdvancedMode() ? 0 : 1);
            Dialogs().Message(kNextRunId, kNextRunText);
        },
        [](CQCmdUI& ui) { ui.SetCheck(bVxGetAdvancedMode() != 0); });
    MapCommand(
        kMultiMaterialMode,
        [this](int) {
            bVxSetMultiMaterialMode(bVxGetMultiMaterialMode() ? 0 : 1);
            Dialogs().Message(kNextRunId, kNextRunText);
        },
        [](CQCmdUI& ui) { ui.SetCheck(bVxGetMultiMaterialMode() != 0); });
    // New trays from a sample tray: the template's name changes, its folder
    // and extension stay.
    MapCommand(
        kSampleTray,
        [](int id) {
            namespace fs = std::filesystem;
            fs::path path = NewTemplate();
            const std::string name = kSampleTrays[id - kSampleTray];
            if (path.empty())
                path = fs::path(platform::folders::DataFolder()) / "Samples" / (name + ".vtf");
            else
                path = path.parent_path() / (name + path.extension().string());
            VxSetProfileString("VxDocTypes", "Tray.NewTemplate", path.string().c_str());
        },
        [](CQCmdUI& ui) {
            ui.SetCheck(std::filesystem::path(NewTemplate()).stem().string() ==
                        kSampleTrays[ui.id - kSampleTray]);
        },
        kSampleTrayLast);
    // The printer: connect through the job queue program, its properties.
    // Set Printer (mapped with the application's commands) and Connect
    // take the one road that waits for the user's choice without holding
    // the window.
    MapCommand(kConnect, [this](int) { OnConnectPrinter(); });
    MapCommand(
        kMachineProperties,
        [this](int) {
            if (auto* server = dynamic_cast<CJobRosterClient*>(JobServer()))
                server->ShowBuildProperties();
        },
        [this](CQCmdUI& ui) { ui.Enable(dynamic_cast<CJQClientBase*>(JobServer()) != nullptr); });
    MapCommand(kTipOfTheDay, [](int) { ShowTOTD(); });
    MapCommand(kDirectPrinting, [](int) { vxproperies_link::CallDirectprintingpluginDialog(); });
    MapCommand(kTroubleshooting, [](int) { TroubleSDialog(); });
    // Updates come through the desktop's package manager: what it says of
    // this system's packages is shown.
    MapCommand(kCheckForUpdates, [this](int) {
        QMessageBox box(QMessageBox::Information, CStudioDialogs::kTitle,
                        QObject::tr("Installed and available versions:"), QMessageBox::Ok, Frame());
        box.setInformativeText(PackageReport());
        CStudioDialogs::MarkDialog(&box, kCheckForUpdates);
        box.exec();
    });
    MapCommand(
        kCalibrationTray,
        [this](int) {
            // The model of the printer the engine is connected to, not of
            // the station's configuration.
            const std::string model = CalibrationModel(GetMashineVersion());
            if (model.empty() || !QFileInfo::exists(QString::fromStdString(model)))
                return;
            // The calibration model is opened as it was drawn.
            const int orient = IsAutoOrientMode();
            VxSetAutoOrientMode(0);
            OpenDocumentFile(model.c_str());
            VxSetAutoOrientMode(orient);
        },
        [](CQCmdUI& ui) {
            const std::string model = CalibrationModel(GetMashineVersion());
            ui.Enable(!model.empty() && QFileInfo::exists(QString::fromStdString(model)));
        });
}
