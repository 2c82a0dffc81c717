#pragma once
// Scripted answers for the window's questions, a queue source kept in memory,
// and small job records.
#include "VarnoJQUi/JLFrame.h"
#include "VarnoJQUi/JqPrompts.h"
#include "VarnoJQUi/QueueSource.h"
#include "jq/JobStates.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QString>
#include <QTest>
#include <functional>
#include <optional>

#include <memory>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

struct ScriptedPrompts : IJqPrompts {
    bool yes = true;      // every confirmation and question
    int slice = -1;       // the continue dialog's answer
    std::string savePath; // the save dialog's answer
    std::string openPath; // the open dialog's answer
    std::vector<std::string> asked;
    // The servers' desktop alerts (their layout: a padded first line), kept
    // apart from the answers: a job's start alert comes whenever the window
    // first sees the job early in its build, which depends on the machine.
    std::vector<std::string> alerts;
    std::vector<std::string> info;
    std::function<void()> whileAsking; // runs while a question is open
    // When set, the answer to every message box that offers it.
    QMessageBox::StandardButton button = QMessageBox::NoButton;

    bool ConfirmPause() override { return Ask("pause"); }
    bool ConfirmStop() override { return Ask("stop"); }
    bool ConfirmDelete() override { return Ask("delete"); }
    int ContinueFrom(unsigned initial, unsigned highest) override {
        if (whileAsking)
            whileAsking();
        asked.push_back("continue " + std::to_string(initial) + " " + std::to_string(highest));
        return slice;
    }
    int Message(const std::string& text, QMessageBox::Icon,
                QMessageBox::StandardButtons b) override {
        if (text.rfind(std::string(40, ' ') + "\r\n", 0) == 0) {
            alerts.push_back(text);
            return QMessageBox::Ok;
        }
        if (whileAsking)
            whileAsking();
        asked.push_back(text);
        if (button != QMessageBox::NoButton && (b & button))
            return button;
        if (b & QMessageBox::Yes)
            return yes ? QMessageBox::Yes : QMessageBox::No;
        if (b & QMessageBox::Cancel)
            return yes ? QMessageBox::Ok : QMessageBox::Cancel;
        return QMessageBox::Ok;
    }
    std::string SaveFileName(const std::string& proposed, const std::string&) override {
        asked.push_back("save " + proposed);
        return savePath;
    }
    std::string OpenFileName(const std::string&) override { return openPath; }
    void ShowJobInfo(const CJobInfo& job, const CJobProperties* tray) override {
        info.push_back(job.sTitle);
        infoModels.push_back(tray ? int(tray->models.size()) : -1);
    }
    // The models of the tray each ShowJobInfo was given (-1: none given).
    std::vector<int> infoModels;
    int64_t schedule = -1; // the scheduler's answer: -1 cancelled, 0 off, else the start
    bool Schedule(int64_t current, bool onSchedule, int64_t& start) override {
        asked.push_back("schedule " + std::to_string(current) + (onSchedule ? " on" : " off"));
        start = schedule;
        return schedule >= 0;
    }
    void ReportSettings() override { asked.push_back("report settings"); }
    void About(const std::string& version, bool showUpdates) override {
        asked.push_back("about " + version + (showUpdates ? " with updates" : ""));
    }
    // The player's properties: the answer (nullopt: cancelled).
    struct PreviewAnswer {
        int step;
        int delayMs;
        bool save;
    };
    std::optional<PreviewAnswer> previewAnswer;
    bool PreviewProperties(int& step, int& delayMs, bool& save) override {
        asked.push_back("properties " + std::to_string(step) + " " + std::to_string(delayMs) +
                        (save ? " save" : ""));
        if (!previewAnswer)
            return false;
        step = previewAnswer->step;
        delayMs = previewAnswer->delayMs;
        save = previewAnswer->save;
        return true;
    }
    bool serviceCode = true; // the access code's answer
    bool ServiceCode() override {
        asked.push_back("service code");
        return serviceCode;
    }
    void Help() override { asked.push_back("help"); }
    void HelpPage(const std::string& path) override { asked.push_back("help " + path); }
    bool printerChanged = false;
    bool SetPrinter() override {
        asked.push_back("set printer");
        return printerChanged;
    }
    void MachineProperties() override { asked.push_back("machine properties"); }
    void CheckForUpdates() override { asked.push_back("check for updates"); }

    bool Ask(const std::string& what) {
        if (whileAsking)
            whileAsking();
        asked.push_back(what);
        return yes;
    }
    std::string Take() {
        std::string all;
        for (const auto& a : asked) {
            if (!all.empty())
                all += '|';
            all += a;
        }
        asked.clear();
        return all;
    }
};

inline std::unique_ptr<myel> MakeJob(const std::string& title, int key, int state,
                                     int numSlices = 0, int curSlice = 0) {
    auto job = std::make_unique<myel>();
    job->sTitle = title;
    job->sOwner = "operator";
    job->iState = state;
    job->iTime = 3600 + 60 * key % 7;
    job->iNumSlices = numSlices;
    job->iCurSlice = curSlice;
    job->afModelCmptn[0] = 12400;
    job->fSpprtCmptn = 3600;
    job->sResin = "FullCure720";
    job->iJobNumber = job->iStartNumber = job->iFirstNumber = key;
    return job;
}

// The queue in memory: the tests change it as the server would.
struct FakeSource : IQueueSource {
    CJobQueue queue, history;
    bool restricted = false;
    bool reachable = true;
    std::vector<std::tuple<int, int, int>> commands;
    std::vector<int> deleted;

    bool IsRestricted() override { return restricted; }
    bool Fetch(QueueSnapshot& out) override {
        if (!reachable)
            return false;
        out.queue.Clear();
        out.history.Clear();
        for (const auto& j : queue.Items())
            out.queue.AddTail(std::make_unique<myel>(*j));
        for (const auto& j : history.Items())
            out.history.AddTail(std::make_unique<myel>(*j));
        out.figures = figures;
        return true;
    }
    bool JobCommand(int key, int command, int slice) override {
        commands.emplace_back(key, command, slice);
        return true;
    }
    bool DeleteJob(int key) override {
        deleted.push_back(key);
        return true;
    }
    std::vector<std::string> added;
    int AddJobFile(const std::string& path) override {
        added.push_back(path);
        return -1;
    }
    int refreshes = 0;
    void Refresh() override { ++refreshes; }
    CMaterialFigures figures;
    // The second material's grams required and left; unset: no answer.
    std::optional<std::pair<int, int>> liquid2;
    bool Liquid2Values(int channel, int& required, int& left) override {
        if (channel != 1 || !liquid2)
            return false;
        required = liquid2->first;
        left = liquid2->second;
        return true;
    }
    std::vector<std::pair<int, int64_t>> scheduled;
    bool ScheduleJob(int key, int64_t start) override {
        scheduled.emplace_back(key, start);
        return true;
    }
    std::vector<int> waiting;
    bool SetWaiting(int key) override {
        waiting.push_back(key);
        return true;
    }
    // The preview runs asked for, and where the window wants its layers.
    std::vector<std::tuple<int, int, int, int>> previews;
    int PreviewSlices(int key, int fromSlice, int step, int delayMs) override {
        previews.emplace_back(key, fromSlice, step, delayMs);
        // The server shows the job being prepared while the run lasts.
        if (myel* job = queue.GetJobFromId(key))
            job->iState = jq::kStatePreprocessing;
        return 1;
    }
    std::function<void(const PreviewFrame&)> preview, outgoing;
    void WatchPreview(std::function<void(const PreviewFrame&)> shown) override {
        preview = std::move(shown);
    }
    void WatchOutgoing(std::function<void(const PreviewFrame&)> shown) override {
        outgoing = std::move(shown);
    }
    std::vector<int> outgoingAsked; // what the window asked of the outgoing slices
    int outgoingFlag = 0;
    int ShowOutgoingSlices(int show) override {
        outgoingAsked.push_back(show);
        if (show >= 0)
            outgoingFlag = show;
        return outgoingFlag;
    }
    std::vector<int> progress3d; // what the window asked of the 3D progress
    int ShowProgress3D(int show) override {
        progress3d.push_back(show);
        return show < 0 ? 1 : show;
    }
    std::function<void(int, int)> dialogs;
    void WatchDialogs(std::function<void(int, int)> open) override { dialogs = std::move(open); }
    std::vector<int> reviewed; // the jobs the window asked the server to show
    bool ReviewJob(int key) override {
        reviewed.push_back(key);
        return true;
    }
    std::vector<int> estimated;
    int estimateResult = 1;
    int EstimateJob(int key) override {
        estimated.push_back(key);
        return estimateResult;
    }
    std::vector<int> edited;
    std::string editPath = "/jobs/tray.vtf"; // empty: refused
    bool TakeForEditing(int key, std::string& path) override {
        edited.push_back(key);
        path = editPath;
        return !path.empty();
    }
    std::vector<std::string> imported;
    int importResult = 0;
    int ImportBitmaps(const std::string& path) override {
        imported.push_back(path);
        return importResult;
    }
    // "Material Consumptions..." asks the server's engine for its window.
    int estimateDialogsAsked = 0;
    int ShowEstimateDialog() override { return ++estimateDialogsAsked, 1; }
    int debugMode = 0; // -1: the server does not answer
    int DebugMode(bool toggle) override {
        if (toggle && debugMode >= 0)
            debugMode = !debugMode;
        return debugMode;
    }
    std::string archive; // written by PackServiceData; empty: it fails
    bool PackServiceData(int fd) override {
        return !archive.empty() &&
               ::write(fd, archive.data(), archive.size()) == ssize_t(archive.size());
    }
    int connects = 0;
    void Connect() override { ++connects; }
    bool ExitServer() override { return true; }
    int ClientCount() override { return 2; }
    std::string Error() const override { return "Cann't connect to Zuz Erevevu"; }
};

inline std::vector<std::string> RowTexts(CJobRosterView* view, int column) {
    std::vector<std::string> texts;
    for (int r = 0; r < view->GetListCtrlEx()->GetItemCount(); ++r)
        texts.push_back(view->GetListCtrlEx()->ItemText(r, column));
    return texts;
}

inline void SelectTitle(CJobRosterView* view, const std::string& title) {
    const auto titles = RowTexts(view, 0);
    for (int r = 0; r < int(titles.size()); ++r)
        if (titles[r] == title)
            return view->SelectRow(r);
    view->SelectRow(-1);
}

// The window's picture in out/screenshots. On a real X server (the tests'
// run under Xvfb) the window is shown and its pixels are read back from the
// server, named with VARNO_SCREENSHOT_PREFIX in front; elsewhere the widget
// paints itself into the picture.
inline void SaveScreenshot(QWidget& window, const char* name) {
    const QString folder = QString(VARNO_SOURCE_DIR) + "/out/screenshots";
    QDir().mkpath(folder);
    const QString file = folder + "/" + qEnvironmentVariable("VARNO_SCREENSHOT_PREFIX") + name;
    if (QGuiApplication::platformName() != "xcb") {
        window.grab().save(file);
        return;
    }
    const bool wasVisible = window.isVisible();
    window.show();
    if (QTest::qWaitForWindowExposed(&window, 5000)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        window.screen()->grabWindow(window.winId()).save(file);
    } else {
        window.grab().save(file);
    }
    if (!wasVisible)
        window.hide();
}
