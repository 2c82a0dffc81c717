// tray_tool COMMAND ... [--data DIR] [--ini DIR] [--session|--system|--no-server] [--yes]
//
// The tray application's core from a shell, a tray from model files to a job
// of the job queue server. Commands:
//   new TRAY
//   insert TRAY FILE... [--copies N] [--assembly] [--no-orient]
//   material TRAY [--model NAME] [--slot K NAME] [--support NAME]
//   place TRAY
//   validate TRAY
//   estimate TRAY [--all-modes]
//   pack TRAY OUT.vrnzf
//   submit TRAY [--title T]
//   edit --job N [--insert FILE]... [--discard]
//   info TRAY
// Output fields are tab-separated. Questions print "question ID TEXT" on
// stderr and are answered No (exit 1), or Yes/OK with --yes; messages print
// "message ID TEXT" on stderr. A file that cannot be read: exit 2 with
// "error FILE REASON", the tray unchanged; no job queue server for submit:
// exit 3, nothing written; a wrong command line: exit 1 with the usage.
#include "VxJQClient/LoclJQnClient.h"
#include "VxStudio/StudioDoc.h"

#include "VxGen/VxNodes.h"
#include "platform/CommandLine.h"

#include <QCoreApplication>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <malloc.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// Adjacent literals join into one text. A new command needs a line here, a branch in main's chain
// and, for its own options, branches in Parse.
constexpr const char* kUsage =
    "usage: tray_tool COMMAND ... [--data DIR] [--ini DIR] [--session|--system|--no-server] "
    "[--yes]\n"
    "  new TRAY\n"
    "  insert TRAY FILE... [--copies N] [--assembly] [--no-orient]\n"
    "  material TRAY [--model NAME] [--slot K NAME] [--support NAME]\n"
    "  place TRAY\n"
    "  validate TRAY\n"
    "  estimate TRAY [--all-modes]\n"
    "  pack TRAY OUT.vrnzf\n"
    "  submit TRAY [--title T]\n"
    "  edit --job N [--insert FILE]... [--discard]\n"
    "  info TRAY\n";

// A wrong command line exits 1, as the callers of this tool know it.
int Usage(bool asked = false) {
    return platform::cmdline::ShowUsage(kUsage, asked, 1);
}

// A text on one line: its line breaks as "\n".
std::string OneLine(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            const char next = i + 1 < text.size() ? text[i + 1] : '\0';
            // Two different break characters in a row make one break: "a\r\nb" gets a single
            // escape, while "a\n\nb" gets two, so blank lines stay visible.
            if ((next == '\r' || next == '\n') && next != c)
                ++i;
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

// Answers the document's questions without waiting for input. Text goes to stderr, so stdout holds
// results alone; `declined` outlives the call, which lets main see that a question was turned
// down.
class CommandLineUi : public IStudioUi {
public:
    explicit CommandLineUi(bool yes) : m_bYes(yes) {}
    void Message(int id, const std::string& text) override {
        std::fprintf(stderr, "message\t%d\t%s\n", id, OneLine(text).c_str());
    }
    int Question(int id, const std::string& text, Buttons buttons) override {
        std::fprintf(stderr, "question\t%d\t%s\n", id, OneLine(text).c_str());
        // Any question counts here, one with just an OK button included. Messages and the build
        // policy choice do not touch the flag.
        if (!m_bYes)
            declined = true;
        // The answer must fit the buttons shown: kOk and kOkCancel get OK or Cancel, other sets
        // get Yes or No. With kOkCancel and no --yes the result is kAnswerCancel.
        const bool ok = buttons == kOk || buttons == kOkCancel;
        return m_bYes ? (ok ? kAnswerOk : kAnswerYes) : (ok ? kAnswerCancel : kAnswerNo);
    }
    // Takes the proposal whatever the choices are; it is not treated as a question, so --yes makes
    // no difference to it.
    int ChooseBuildPolicy(int proposed, const std::vector<int>&) override { return proposed; }
    void Progress(int, const std::string&) override {}

    // Public because Submit and main read it after the work. Once set it stays set for the whole
    // run.
    bool declined = false;

private:
    bool m_bYes;
};

// The initial values stand for options not given: an empty string or job 0 means absent. Parse
// fills a command's own options just for that command, so the command functions need not check for
// foreign ones.
struct Args {
    std::string command;
    std::vector<std::string> words; // after the command
    std::string data, ini, title;
    enum class Server { System, Session, None } server = Server::System;
    bool yes = false;
    int copies = 1;
    bool assembly = false, orient = true;
    std::string model, support;
    // Slot numbers as typed, 1 to 3, in command line order; Material turns them into indexes from
    // 0.
    std::vector<std::pair<int, std::string>> slotNames;
    int job = 0;
    std::vector<std::string> inserts;
    bool discard = false;
    bool allModes = false;
};

// Takes a whole decimal number within [low, high], both ends included. `out` keeps its old value
// on failure, and the range is checked on the long before the cast narrows it.
bool ParseInt(const char* text, int low, int high, int& out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // end == text means no digits were found; a character left at *end means trailing text, so
    // "12x" is refused rather than read as 12.
    if (end == text || *end != '\0' || v < low || v > high)
        return false;
    out = int(v);
    return true;
}

// Options and words may come in any order after the command. On false `a` may be partly filled, so
// the caller must drop it. The command's name is not checked here: an unknown one gets as far as
// the end of main's chain.
bool Parse(int argc, char** argv, Args& a) {
    if (argc < 2)
        return false;
    a.command = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string w = argv[i];
        // Captures i by reference, so taking a value also moves the loop past it. The value is
        // taken as it stands, even when it starts with dashes: "--title --yes" gives the title
        // "--yes" and leaves `yes` false.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc)
                return false;
            out = argv[++i];
            return true;
        };
        if (w == "--data") {
            if (!value(a.data))
                return false;
        } else if (w == "--ini") {
            if (!value(a.ini))
                return false;
        } else if (w == "--session") {
            a.server = Args::Server::Session;
        } else if (w == "--system") {
            a.server = Args::Server::System;
        } else if (w == "--no-server") {
            a.server = Args::Server::None;
        } else if (w == "--yes") {
            a.yes = true;
        } else if (w == "--copies" && a.command == "insert") {
            // The bound is tested first, so argv[++i] is never read past the last argument.
            if (i + 1 >= argc || !ParseInt(argv[++i], 1, 10000, a.copies))
                return false;
        } else if (w == "--assembly" && a.command == "insert") {
            a.assembly = true;
        } else if (w == "--no-orient" && a.command == "insert") {
            a.orient = false;
        } else if (w == "--title" && a.command == "submit") {
            if (!value(a.title))
                return false;
        } else if (w == "--job" && a.command == "edit") {
            if (i + 1 >= argc || !ParseInt(argv[++i], 1, 0x7FFFFFFF, a.job))
                return false;
        } else if (w == "--insert" && a.command == "edit") {
            std::string file;
            if (!value(file))
                return false;
            a.inserts.push_back(file);
        } else if (w == "--all-modes" && a.command == "estimate") {
            a.allModes = true;
        } else if (w == "--discard" && a.command == "edit") {
            a.discard = true;
        } else if (w == "--model" && a.command == "material") {
            if (!value(a.model))
                return false;
        } else if (w == "--support" && a.command == "material") {
            if (!value(a.support))
                return false;
        } else if (w == "--slot" && a.command == "material") {
            int slot = 0;
            // This option takes two values, so i moves once both are known to be there: with
            // --slot at 4, the number is at 5, the name at 6, and the loop goes on at 7.
            if (i + 2 >= argc || !ParseInt(argv[i + 1], 1, 3, slot))
                return false;
            a.slotNames.emplace_back(slot, argv[i + 2]);
            i += 2;
        } else if (w.size() > 1 && w[0] == '-' && w[1] == '-') {
            // Reached by unknown options and by those of another command: "place T --copies 2"
            // ends here, because --copies is tied to insert.
            return false;
        } else {
            // A word with a single dash also lands here and is taken as a tray or file name.
            a.words.push_back(w);
        }
    }
    return true;
}

void PrintMaterials(CVarnoStudioDoc& doc) {
    const StationInfo& s = doc.Station();
    std::printf("machine\t%d\t%s\n", s.machineType, s.machineName.c_str());
    const std::string tray = doc.GetTrayTemplate();
    std::printf("template\t%s\n", tray.empty() ? "none" : tray.c_str());
    const std::vector<std::string> materials = doc.GetTrayMaterials();
    // Numbered from 1 to match the K of --slot.
    for (std::size_t i = 0; i < materials.size(); ++i)
        std::printf("material\t%zu\t%s\n", i + 1, materials[i].c_str());
    std::printf("support\t%s\n", doc.GetTraySupport().c_str());
    std::printf("job_type\t%d\n", doc.GetJobType());
}

void PrintModel(QxNode* node) {
    std::printf("model\t%d\t%s\t%s\n", node->GetNumber(), node->GetPropertyFileName().c_str(),
                sVxGetMaterial(node, true).c_str());
}

// Opens the tray, or says why not (exit 2).
bool Open(CVarnoStudioDoc& doc, const std::string& tray) {
    if (doc.OpenTray(tray.c_str()))
        return true;
    std::fprintf(stderr, "error\t%s\t%s\n", tray.c_str(), doc.GetError().c_str());
    return false;
}

// Returns an exit code, not a success flag: 0 when saved, 1 after printing the reason. Callers go
// on just when it is 0, hence the form `if (const int saved = Save(doc)) return saved;`.
int Save(CVarnoStudioDoc& doc) {
    if (doc.SaveTray())
        return 0;
    std::fprintf(stderr, "error\t%s\t%s\n", doc.GetPathName().c_str(), doc.GetError().c_str());
    return 1;
}

int New(CVarnoStudioDoc& doc, const Args& a) {
    if (a.words.size() != 1)
        return Usage();
    if (!doc.NewTray(a.words[0].c_str())) {
        std::fprintf(stderr, "error\t%s\t%s\n", a.words[0].c_str(), doc.GetError().c_str());
        return 2;
    }
    std::printf("tray\t%s\n", a.words[0].c_str());
    PrintMaterials(doc);
    return 0;
}

int Insert(CVarnoStudioDoc& doc, const Args& a) {
    // The tray and at least one file; this also guards words[0] and the begin() + 1 below.
    if (a.words.size() < 2)
        return Usage();
    if (!Open(doc, a.words[0]))
        return 2;
    InsertOptions options;
    options.copies = a.copies;
    options.assembly = a.assembly;
    options.orient = a.orient;
    // The first word is the tray: "insert T a b" gives the files a and b.
    const std::vector<std::string> files(a.words.begin() + 1, a.words.end());
    const std::vector<QxNode*> nodes = doc.InsertModels(files, options);
    // An empty result is the failure sign. Returning ahead of Save is what keeps the tray file
    // unchanged after an unreadable model.
    if (nodes.empty()) {
        std::fprintf(stderr, "error\t%s\t%s\n", doc.GetErrorFile().c_str(), doc.GetError().c_str());
        return 2;
    }
    if (const int saved = Save(doc))
        return saved;
    // Printed after the save, so the models listed are those of a tray that was stored.
    for (QxNode* node : nodes)
        PrintModel(node);
    std::printf("models\t%d\n", doc.CountModels());
    return 0;
}

int Material(CVarnoStudioDoc& doc, const Args& a) {
    if (a.words.size() != 1)
        return Usage();
    if (!Open(doc, a.words[0]))
        return 2;
    // --model goes first, to index 0, so a "--slot 1 NAME" beside it is assigned after it. Each
    // step runs only while `ok` holds: the first failure stops the rest, and GetError still speaks
    // of that failure.
    bool ok = a.model.empty() || doc.AssignResin(a.model, 0);
    for (const auto& [slot, name] : a.slotNames)
        ok = ok && doc.AssignResin(name, slot - 1);
    ok = ok && (a.support.empty() || doc.SetSupportMaterial(a.support));
    // Leaves without saving, so a list that fails halfway does not store its first assignments.
    // With no names given at all, `ok` stays true and the tray is saved and shown.
    if (!ok) {
        std::fprintf(stderr, "error\t%s\t%s\n", a.words[0].c_str(), doc.GetError().c_str());
        return 1;
    }
    if (const int saved = Save(doc))
        return saved;
    PrintMaterials(doc);
    return 0;
}

int Place(CVarnoStudioDoc& doc, const Args& a) {
    if (a.words.size() != 1)
        return Usage();
    if (!Open(doc, a.words[0]))
        return 2;
    int placed = 0, outside = 0;
    const int result = doc.PlaceModels(placed, outside);
    // A negative result ends the command without figures, since the two counts are then not to be
    // relied on.
    if (result < 0)
        return 1;
    std::printf("placed\t%d\noutside\t%d\n", placed, outside);
    // Success needs both result 1 and nothing outside: with result 1 and two models outside, the
    // counts are printed and the exit code is 1.
    return result == 1 && outside == 0 ? 0 : 1;
}

int Validate(CVarnoStudioDoc& doc, const Args& a) {
    if (a.words.size() != 1)
        return Usage();
    if (!Open(doc, a.words[0]))
        return 2;
    // An empty tray is answered here, ahead of the validation, in the same message form that
    // CommandLineUi prints.
    if (doc.CountModels() == 0) {
        std::fprintf(stderr, "message\t99\tThe tray is Empty!\n");
        return 1;
    }
    const int bits = doc.ValidateTray();
    // Must come before the bit tests: a negative value is no set of findings, and -1 has every bit
    // set, so it would print them all.
    if (bits < 0)
        return 1;
    std::printf("validation\t%s\t0x%02X\n", bits == 0 ? "succeeded" : "failed", unsigned(bits));
    // One bit for each finding, printed in this order: bits 0x05 gives "failed", 0x05, then
    // "outside" and "normals".
    constexpr std::pair<int, const char*> kFindings[] = {
        {0x01, "outside"},   {0x02, "collision"}, {0x04, "normals"}, {0x08, "unclosed"},
        {0x10, "duplicate"}, {0x20, "bad"},       {0x40, "weight"}};
    for (const auto& [bit, name] : kFindings)
        if (bits & bit)
            std::printf("finding\t%s\n", name);
    return bits == 0 ? 0 : 1;
}

int Estimate(CVarnoStudioDoc& doc, const Args& a) {
    if (a.words.size() != 1)
        return Usage();
    // The engine reads a copy of its own: an estimate leaves the user's
    // tray as it was (all modes write their sections into it at the end).
    doc.UseEngineCopy();
    if (!Open(doc, a.words[0]))
        return 2;
    // The figures the job queue server shows for the tray: in the job type
    // it builds the tray in.
    TrayEstimate e;
    std::vector<CVarnoStudioDoc::ModeFigures> modes;
    // Without --all-modes a null pointer is passed and `modes` stays empty, so the loop at the end
    // prints nothing.
    if (!doc.EstimateAsQueued(e, a.allModes ? &modes : nullptr)) {
        std::fprintf(stderr, "error\t%s\t%s\n", a.words[0].c_str(), doc.GetError().c_str());
        return 1;
    }
    // Saved before anything is printed: when the save fails, the exit code comes without figures.
    if (a.allModes)
        if (const int saved = Save(doc))
            return saved;
    std::printf("time_s=%d\nmodel_g=%.1f\nmodel2_g=%.1f\nmodel3_g=%.1f\nsupport_g=%.1f\n", e.timeS,
                e.modelGrams[0], e.modelGrams[1], e.modelGrams[2], e.supportGrams);
    std::printf("tray_mm=%.1f %.1f %.1f\njob_type=%d\n", double(e.cube[0]), double(e.cube[1]),
                double(e.cube[2]), e.jobType);
    for (const CVarnoStudioDoc::ModeFigures& m : modes)
        std::printf("mode\t%s\ttime_s=%s\tmodel_g=%s\tsupport_g=%s\n", m.section.c_str(),
                    m.timeS.c_str(), m.modelGrams.c_str(), m.supportGrams.c_str());
    return 0;
}

int Pack(CVarnoStudioDoc& doc, const Args& a) {
    if (a.words.size() != 2)
        return Usage();
    if (!Open(doc, a.words[0]))
        return 2;
    int files = 0;
    if (!doc.PackTray(a.words[1].c_str(), files)) {
        // Names the package, not the tray: errors about the tray itself were already printed by
        // Open.
        std::fprintf(stderr, "error\t%s\t%s\n", a.words[1].c_str(), doc.GetError().c_str());
        return 1;
    }
    std::printf("packed\t%s\t%d\n", a.words[1].c_str(), files);
    return 0;
}

void PrintSent(const SubmitReport& r) {
    const JobFigures& f = r.sent;
    std::printf("package\t%s\n", r.package.c_str());
    std::printf("sent\ttime_s=%d\tmodel_g=%.1f\tmodel2_g=%.1f\tmodel3_g=%.1f\tsupport_g=%.1f\t"
                "height_mm=%.2f\tslices=%d\tjob_type=%d\n",
                f.timeS, f.modelGrams[0], f.modelGrams[1], f.modelGrams[2], f.supportGrams,
                f.heightMm, f.slices, f.jobType);
}

// Takes the concrete CommandLineUi because `declined` is not part of what the document's interface
// offers.
int Submit(CVarnoStudioDoc& doc, const Args& a, const CommandLineUi& ui) {
    if (a.words.size() != 1)
        return Usage();
    if (!Open(doc, a.words[0]))
        return 2;
    doc.SetJobTitle(a.title);
    SubmitReport report;
    // Turns the build result into output and exit code. A refusal is a result and goes to stdout;
    // a missing server gives 3 so that scripts can tell it from other failures; Failed leaves the
    // switch for the error text below.
    switch (doc.OnBuild(report)) {
    case CVarnoStudioDoc::BuildResult::Submitted:
        PrintSent(report);
        std::printf("job\t%d\n", report.job);
        if (!report.extraTray.empty())
            std::printf("extra\t%s\n", report.extraTray.c_str());
        return 0;
    case CVarnoStudioDoc::BuildResult::Refused:
        std::printf("refused\t%s\n", report.refusal.c_str());
        return 1;
    case CVarnoStudioDoc::BuildResult::NoServer:
        std::fprintf(stderr, "error\t%s\tno job queue server answers\n", a.words[0].c_str());
        return 3;
    case CVarnoStudioDoc::BuildResult::Cancelled:
        return 1;
    case CVarnoStudioDoc::BuildResult::Failed:
        break;
    }
    // After a declined question, the question on stderr already shows why the build stopped, so no
    // error line follows it.
    if (!doc.GetError().empty() && !ui.declined)
        std::fprintf(stderr, "error\t%s\t%s\n", a.words[0].c_str(), doc.GetError().c_str());
    return 1;
}

// Takes a queued job, changes its tray, packs it again and gives it back
// (or, with --discard, gives it back unchanged).
int Edit(CVarnoStudioDoc& doc, const Args& a) {
    // No words are taken, because the tray comes with the job. --discard together with --insert
    // contradicts itself and is refused before the job is taken.
    if (!a.words.empty() || a.job <= 0 || (a.discard && !a.inserts.empty()))
        return Usage();
    if (!doc.BeginEdit(a.job)) {
        // Compared by its exact text: if the document's wording changes, this case falls through
        // to the general error and loses exit code 3.
        if (doc.GetError() == "server unavailable") {
            std::fprintf(stderr, "error\tjob %d\tno job queue server answers\n", a.job);
            return 3;
        }
        // The temporary string behind c_str() lives until the whole fprintf call ends, so the
        // pointer stays valid for it.
        std::fprintf(stderr, "error\t%s\t%s\n",
                     doc.GetErrorFile().empty() ? ("job " + std::to_string(a.job)).c_str()
                                                : doc.GetErrorFile().c_str(),
                     doc.GetError().c_str());
        // A job taken but not opened goes back as it was.
        if (doc.IsEditing())
            doc.EndEdit(false);
        return doc.GetErrorFile().empty() ? 1 : 2;
    }
    std::printf("editing\t%d\t%s\n", a.job, doc.GetPathName().c_str());
    // Output to a pipe is held in a buffer; the flush lets a caller see the job's tray path while
    // the edit is still going on.
    std::fflush(stdout);
    if (a.discard) {
        const JobServerReply reply = doc.EndEdit(true);
        if (!reply.reached) {
            std::fprintf(stderr, "error\tjob %d\t%s\n", a.job, reply.error.c_str());
            return 3;
        }
        std::printf("discarded\t%d\n", a.job);
        return 0;
    }
    // From here failures are noted in `code` rather than returned, because the job is still taken:
    // an early return would skip the EndEdit below that gives it back.
    int code = 0;
    // An empty result is an error just when files were given; without --insert the tray goes
    // straight to the build.
    if (!a.inserts.empty() && doc.InsertModels(a.inserts, InsertOptions{}).empty()) {
        std::fprintf(stderr, "error\t%s\t%s\n", doc.GetErrorFile().c_str(), doc.GetError().c_str());
        code = 2;
    }
    SubmitReport report;
    if (code == 0) {
        // Every result but Submitted becomes 1 here, a missing server included, unlike in Submit.
        if (doc.OnBuild(report) == CVarnoStudioDoc::BuildResult::Submitted) {
            PrintSent(report);
        } else {
            if (!doc.GetError().empty())
                std::fprintf(stderr, "error\t%s\t%s\n", doc.GetPathName().c_str(),
                             doc.GetError().c_str());
            code = 1;
        }
    }
    // A failed edit gives the job back as it was (no new package beside its
    // tray); a built one with its new package and figures.
    const JobServerReply reply = doc.EndEdit(false);
    // An earlier failure keeps its own code: an unreadable insert still exits 2 even if the server
    // is gone by now; otherwise this is 3.
    if (!reply.reached) {
        std::fprintf(stderr, "error\tjob %d\t%s\n", a.job, reply.error.c_str());
        return code ? code : 3;
    }
    if (code != 0)
        return code;
    // Reached only after a good build: the server answered, but a value of 0 or below means it did
    // not accept the job.
    if (reply.value <= 0) {
        std::printf("refused\tthe job queue server did not take the edited job back\n");
        return 1;
    }
    std::printf("confirmed\t%d\n", a.job);
    return 0;
}

int Info(CVarnoStudioDoc& doc, const Args& a) {
    if (a.words.size() != 1)
        return Usage();
    if (!Open(doc, a.words[0]))
        return 2;
    PrintMaterials(doc);
    for (QxNode* node : doc.Models())
        PrintModel(node);
    std::printf("models\t%d\n", doc.CountModels());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (platform::cmdline::AsksForHelp(argc, argv))
        return Usage(true);
    Args a;
    if (!Parse(argc, argv, a))
        return Usage();
    // Set before the server and the document are made, so that they see it. The last argument
    // replaces a value inherited from the shell; without --data that value stays.
    if (!a.data.empty())
        setenv("VARNO_DATA_DIR", a.data.c_str(), 1);
    if (!a.ini.empty())
        setenv("VARNO_INI_DIR", a.ini.c_str(), 1);
    // The tray application's heap: large blocks straight from the system
    // and one shared heap, so that a model's memory here is what it is in
    // the application (the C library's own choices leave a heap a thread
    // holding what the threads' work freed).
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    // The limit applies to heaps made later, so it is set before Qt and the document can start
    // threads.
    mallopt(M_ARENA_MAX, 1);
    QCoreApplication app(argc, argv);
    // Must follow QCoreApplication, which takes the user's locale on Unix: with a decimal comma
    // the figures would otherwise print as "12,5".
    std::setlocale(LC_NUMERIC, "C");
    // The printer's server, or the station's job queue client program.
    std::unique_ptr<IJobServer> server;
    // With --no-server the pointer stays null, and the document is given null.
    if (a.server != Args::Server::None)
        server = ChooseJobServer(a.server == Args::Server::Session);
    // Declared, like `server`, ahead of `doc`, which is handed both: locals are destroyed in
    // reverse order, so the document goes first.
    CommandLineUi ui(a.yes);
    CVarnoStudioDoc doc(ui, server.get());
    int code = 1;
    // Each branch returns the exit code of its command; a name that matches none ends in the usage
    // text.
    if (a.command == "new")
        code = New(doc, a);
    else if (a.command == "insert")
        code = Insert(doc, a);
    else if (a.command == "material")
        code = Material(doc, a);
    else if (a.command == "place")
        code = Place(doc, a);
    else if (a.command == "validate")
        code = Validate(doc, a);
    else if (a.command == "estimate")
        code = Estimate(doc, a);
    else if (a.command == "pack")
        code = Pack(doc, a);
    else if (a.command == "submit")
        code = Submit(doc, a, ui);
    else if (a.command == "edit")
        code = Edit(doc, a);
    else if (a.command == "info")
        code = Info(doc, a);
    else
        return Usage();
    std::fflush(stdout);
    // A command's own failure code wins. Otherwise a declined question turns 0 into 1, so a
    // command that went on after a No does not look like a full success.
    return code != 0 ? code : (ui.declined ? 1 : 0);
}
