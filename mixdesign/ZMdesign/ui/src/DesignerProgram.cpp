/*
 * Takes the designer from its command line to an exit code. The words are parsed into one Options
 * record, the job queue server is asked for its machine, and the unit settings are loaded and
 * matched to that machine before the main frame is built on them. The scripted steps then run in a
 * fixed order: commands, save, picture, quit. The first step that fails ends the run with its
 * code. Without the quit option the Qt event loop takes over, even after scripted steps.
 */
#include "ZMdesignUi/DesignerProgram.h"

#include "ZMManager/IZMManager.h"
#include "ZMdesign/MachineQuery.h"
#include "ZMdesignUi/DesignerCommands.h"
#include "ZMdesignUi/MainFrame.h"
#include "platform/CommandLine.h"
#include "platform/Folders.h"

#include <QApplication>
#include <QMessageBox>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace zmd {

namespace designer_program {

constexpr int kExitFailed = 1;
constexpr int kExitNeedsDialog = 2;

const char* const kUsage =
    "usage: ZMdesign [UNIT.zmu] [--ini DIR] [--data DIR] [--list-commands] [--command ID]...\n"
    "                [--save-as PATH] [--screenshot FILE] [--quit]\n";

struct Options {
    std::string unit;
    bool listCommands = false;
    std::vector<int> commands;
    std::optional<std::string> saveAs, screenshot;
    bool quit = false;
};

// strtol stops at the first character it cannot use, so the test on *end refuses "12x", and the
// test on *text refuses an empty word, which would otherwise read as 0. 65535 passes and 65536
// fails; a number too long for long comes back as the largest long and fails the same range test.
// On failure id keeps its old value.
bool ParseId(const char* text, int& id) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (!*text || *end || value < 0 || value > 65535)
        return false;
    id = int(value);
    return true;
}

// On false, o may be half filled and the environment already changed, so the caller has to leave.
// Options may stand in any order around the unit name.
bool Parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // Takes the following word by moving i forward, so the loop does not see it again. It
        // gives null when the option is the last word.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (word == "--list-commands") {
            o.listCommands = true;
        } else if (word == "--quit") {
            o.quit = true;
        } else if (word == "--ini" || word == "--data") {
            const char* v = value();
            if (!v)
                return false;
            // The final 1 overwrites a value inherited from the shell. This happens while parsing,
            // before RunDesignerProgram asks for the ini folder.
            setenv(word == "--ini" ? "VARNO_INI_DIR" : "VARNO_DATA_DIR", v, 1);
        } else if (word == "--command") {
            const char* v = value();
            int id = 0;
            if (!v || !ParseId(v, id))
                return false;
            o.commands.push_back(id);
        } else if (word == "--save-as" || word == "--screenshot") {
            const char* v = value();
            if (!v)
                return false;
            (word == "--save-as" ? o.saveAs : o.screenshot) = v;
        } else if (word.rfind("--", 0) == 0 || !o.unit.empty()) {
            // Reached by an unknown word starting with two dashes or by a second unit name; one
            // run opens at most one unit.
            return false;
        } else {
            o.unit = word;
        }
    }
    return true;
}

} // namespace designer_program

// Returns true when the three resolutions in the designer's settings were replaced. It compares
// with the settings as they stand, so they must be loaded and the machine set before the call.
bool TakeMachineResolution(CDesigner& designer, const std::function<bool()>& ask) {
    const MachineInfo& m = designer.Machine();
    // Only a machine the job queue server described has a resolution: with
    // the station's count alone the record holds the values it starts with,
    // which no printer was asked for, and offering them would ask at every
    // start without a server and could set a unit to another printer's pitch.
    if (m.nModelCount == 0 || designer.ModelMaterialCount() == 0 || m.layerMicrons <= 0)
        return false;
    UnitSettings& s = designer.Settings();
    // The machine gives its layer as a thickness, while the settings hold dots per inch: 25400
    // microns to the inch makes a 28 micron layer about 907.1 dpi.
    const float machine[3] = {m.dpiX, m.dpiY, 25400.0f / m.layerMicrons};
    const float stored[3] = {s.DpiX, s.DpiY, s.DpiZ};
    // One unset value is enough to take all three without asking. It also keeps zero out of the
    // division below.
    bool take = stored[0] <= 0 || stored[1] <= 0 || stored[2] <= 0;
    if (!take) {
        // The comparison is relative, to 0.1 percent: against a stored 600, a machine value of
        // 600.5 counts as equal and 601 as different.
        bool differs = false;
        for (int k = 0; k < 3; ++k)
            differs = differs || std::fabs(double(machine[k]) / stored[k] - 1.0) >= 0.001;
        // The question is put only when the values differ, and an empty function counts as a no.
        take = differs && ask && ask();
    }
    if (take) {
        s.DpiX = machine[0];
        s.DpiY = machine[1];
        s.DpiZ = machine[2];
    }
    return take;
}

std::string MachineQueryError(const std::string& message) {
    // The first line names the failure as the old program did; the bus's own
    // text follows it.
    const std::size_t line = message.find('\n');
    // A message with no line break is kept whole. One that ends right after its first line leaves
    // nothing here and gets the fixed sentence below.
    std::string text = line == std::string::npos ? message : message.substr(line + 1);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text.empty() ? "The job queue server did not answer." : text;
}

int RunDesignerProgram(int argc, char** argv) {
    using namespace designer_program;
    if (platform::cmdline::AsksForHelp(argc, argv))
        return platform::cmdline::ShowUsage(kUsage, true);
    Options o;
    // A bad option exits 1: 2 tells a command that needs a dialog.
    if (!Parse(argc, argv, o))
        return platform::cmdline::ShowUsage(kUsage, false, kExitFailed);
    // Answered before QApplication exists, so the list can be printed without a display.
    if (o.listCommands) {
        for (const DesignerCommand& c : DesignerCommands())
            std::printf("%s\n", CommandListLine(c).c_str());
        return 0;
    }
    QApplication app(argc, argv);
    // Qt took the user's locale: numbers keep their point in every text.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName("ZMdesign");
    // In a batch run nobody is there to answer: messages go to stderr and the resolution question
    // counts as a no.
    const bool batch = !o.commands.empty() || o.saveAs || o.screenshot || o.quit;
    CDesigner designer(platform::folders::IniFolder(),
                       std::unique_ptr<IZMManager>(CreateZMManager()));
    CDesignerLog& log = designer.Log();
    log.Open(DesignerLogPath());
    log.WriteLogLine("Init Instance succeeded");
    log.WriteLogLine("ZMManager created");

    MachineInfo machine;
    std::string failure;
    // Just the first error text is kept; later ones from the same query are dropped.
    const int models = QueryJobQueueMachine(false, machine, [&](const std::string& text) {
        if (failure.empty())
            failure = MachineQueryError(text);
    });
    if (!failure.empty()) {
        // Shown once; the designer goes on as with no server.
        log.WriteLogLine(failure);
        if (batch)
            std::fprintf(stderr, "ZMdesign: %s\n", failure.c_str());
        else
            QMessageBox::warning(nullptr, "ZMdesign", QString::fromStdString(failure));
        machine = MachineInfo{};
    } else if (models > 0) {
        designer.SetMachine(machine);
    }
    // Without a server's machine the station's own record gives the count
    // (no material list: a unit keeps the names it has).
    if (designer.ModelMaterialCount() == 0) {
        if (const int own = StationModelMaterialCount(); own > 0)
            designer.SetModelMaterialCount(own);
    }
    log.WriteLogLine("Total Basic Materials: " + std::to_string(designer.MaterialList().size()));
    designer.LoadUnitSettings();
    // A batch run therefore keeps a stored resolution that differs, but an unset one is still
    // filled from the machine.
    TakeMachineResolution(designer, [batch] {
        return !batch &&
               QMessageBox::question(nullptr, "ZMdesign", "Use Mashine Resolution?",
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    });

    CMainFrame frame(designer, batch);
    // When the unit cannot be opened, a batch run stops with 1, while a user gets a new document
    // instead.
    const bool opened = o.unit.empty() ? frame.NewDocument() : frame.OpenDocument(o.unit);
    if (!opened) {
        if (batch)
            return kExitFailed;
        frame.NewDocument();
    }
    frame.show();
    // Commands run in the order given. The first one that is not done ends the program, so the
    // save and the picture are skipped.
    for (int id : o.commands) {
        switch (frame.RunCommand(id)) {
        case CommandResult::kDone:
            break;
        case CommandResult::kNeedsDialog:
            std::fprintf(stderr, "ZMdesign: command %d needs a dialog\n", id);
            return kExitNeedsDialog;
        case CommandResult::kDisabled:
            std::fprintf(stderr, "ZMdesign: command %d is not enabled\n", id);
            return kExitFailed;
        case CommandResult::kFailed:
            std::fprintf(stderr, "ZMdesign: command %d failed%s\n", id,
                         FindDesignerCommand(id) ? "" : " (no such command)");
            return kExitFailed;
        }
    }
    if (o.saveAs && !frame.SaveDocumentTo(*o.saveAs)) {
        std::fprintf(stderr, "ZMdesign: %s\n", frame.Document().Error().c_str());
        return kExitFailed;
    }
    if (o.screenshot) {
        // Lets Qt handle the pending show and layout events first, so the picture has the window
        // in its laid out state.
        QApplication::processEvents();
        if (!frame.grab().save(QString::fromStdString(*o.screenshot), "PNG")) {
            std::fprintf(stderr, "ZMdesign: %s: cannot write the picture\n", o.screenshot->c_str());
            return kExitFailed;
        }
    }
    if (o.quit) {
        if (frame.Document().Grid())
            frame.Document().OnCloseDocument();
        return 0;
    }
    return app.exec();
}

} // namespace zmd
