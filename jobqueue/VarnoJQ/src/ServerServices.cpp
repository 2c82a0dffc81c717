/*
 * Implements the services the server works through, in two sets. The neutral set does nothing or
 * reports failure, and NeutralServices bundles it so that a caller has an object in each place
 * before it swaps in real ones. The station set passes calls on to free functions of the
 * properties and scene libraries, or writes the log file. A preview wrapper stands between the
 * two: it forwards to another preview and reports the progress to a sink as well.
 */
#include "ServerServices.h"

#include "QxBridge/QxBridge.h"
#include "VxBuildProperies/DialogProvider.h"
#include "VxBuildProperies/MaterialExports.h"
#include "VxBuildProperies/ReportInfo.h"
#include "VxBuildProperies/SceneExports.h"
#include "_QxScene/QxSceneApi.h"
#include "jq/OperatorQuestion.h"
#include "platform/Image.h"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <strings.h>
#include <utility>

namespace {

// Prefixes the line with local time, day before month. The stamp takes 19 characters and a
// terminator, so 32 bytes are enough. localtime_r fills the caller's own tm, so threads that log
// at the same time don't share a result.
std::string Dated(const std::string& line) {
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%d/%m/%Y %H:%M:%S", &tm);
    return std::string(stamp) + " " + line;
}

class StderrLog : public IServerLog {
public:
    void WriteLogStr(const std::string& line, int) override {
        std::fprintf(stderr, "%s\n", Dated(line).c_str());
    }
};

// Opens and closes the file for each line, so a written line doesn't wait in a buffer of the
// process, and a file moved away is created again by the next line. The mutex covers the file
// only, so lines from two threads may stand in another order on stderr. When the file can't be
// opened, the line still reaches stderr.
class AppendLog : public IServerLog {
public:
    explicit AppendLog(std::string path) : m_sPath(std::move(path)) {}
    void WriteLogStr(const std::string& line, int) override {
        const std::string text = Dated(line);
        std::fprintf(stderr, "%s\n", text.c_str());
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (FILE* f = std::fopen(m_sPath.c_str(), "a")) {
            std::fprintf(f, "%s\n", text.c_str());
            std::fclose(f);
        }
    }

private:
    std::string m_sPath;
    std::mutex m_Mutex;
};

class SilentAlerts : public IServerAlerts {
public:
    void PlaySounfFile(const std::string&) override {}
    void SetDesktopAlert(const std::string&, const std::string&, int) override {}
};

// The leading :: in these methods is needed: without it PlaySounfFile would find the method
// itself, turn the C string back into a std::string and call itself without end.
class PropertiesAlerts : public IServerAlerts {
public:
    void PlaySounfFile(const std::string& wave) override { ::PlaySounfFile(wave.c_str()); }
    void SetDesktopAlert(const std::string& text, const std::string& caption, int timeMs) override {
        ::SetDesktopAlert(nullptr, text.c_str(), caption.c_str(), nullptr, timeMs);
    }
};

// Reports failure for each request and leaves the caller's output strings as they were.
class NoSceneFiles : public ISceneFiles {
public:
    bool UnPackModel(const std::string&, const std::string&, std::string&) override {
        return false;
    }
    bool OpenDocument(const std::string&) override { return false; }
    bool GetSceneProp(const std::string&, const std::string&, std::string&) override {
        return false;
    }
    void CloseDocument() override {}
};

// Keeps no state of its own: the calls pass no document handle, so the open document belongs to
// the scene library, not to this object. GetSceneProp therefore depends on an earlier
// OpenDocument. As in the alerts above, :: picks the library's function over the method of the
// same name.
class LightScene : public ISceneFiles {
public:
    bool UnPackModel(const std::string& pack, const std::string& folder,
                     std::string& trayPath) override {
        char path[4096] = {};
        if (!::UnPackModel(pack.c_str(), folder.c_str(), path))
            return false;
        // A call that reports success but leaves the zeroed buffer empty still counts as failure,
        // so true means there is a path to open.
        trayPath = path;
        return !trayPath.empty();
    }
    bool OpenDocument(const std::string& trayPath) override {
        return ::OpenDocument(trayPath.c_str()) != 0;
    }
    bool GetSceneProp(const std::string& section, const std::string& key,
                      std::string& value) override {
        return ::GetSceneProp(section.c_str(), key.c_str(), &value) != 0;
    }
    void CloseDocument() override { ::CloseDocument(); }
    bool PackTray(const std::string& tray, const std::string& packPath) override {
        // The tray must open before anything is packed, and only a result of exactly 1 from
        // PackModel counts as success; another non-zero value is a failure.
        return ::OpenDocumentFile(tray.c_str(), nullptr) && ::PackModel(packPath.c_str()) == 1;
    }
    // The encoder's usual quality; the file appears whole or not at all.
    bool ConvertBmpToJpg(const std::string& bmp, const std::string& jpg) override {
        // The reason for a failed read or write stays in this local string; the caller learns only
        // that the conversion failed.
        platform::image::RgbImage image;
        std::string error;
        return platform::image::ReadBmpFile(bmp, image, error) &&
               platform::image::WriteJpegFile(jpg, image, 75, error);
    }
};

class NoStationMaterials : public IStationMaterials {
public:
    std::vector<std::string> TrayMaterials() override { return {}; }
    int ApplyPolicy(std::vector<std::string>&, std::vector<std::string>&, int*, char*, char*,
                    int) override {
        return 0;
    }
};

class PropertiesMaterials : public IStationMaterials {
public:
    std::vector<std::string> TrayMaterials() override {
        // The buffers start zeroed, so a name the library doesn't fill in reads as empty and is
        // left out of the list.
        char first[256] = {};
        char second[256] = {};
        ::GetCurrentResin(first, int(sizeof first));
        ::GetCurrentResin2(second, int(sizeof second), 2);
        std::vector<std::string> materials;
        if (*first)
            materials.emplace_back(first);
        // The same material in both places is listed once, compared without case: "Abc" and "ABC"
        // give only "Abc". With the first name empty and the second "Abc", the list is just "Abc",
        // so an index in the list doesn't tell which place a material came from.
        if (*second && strcasecmp(first, second) != 0)
            materials.emplace_back(second);
        return materials;
    }
    int ApplyPolicy(std::vector<std::string>& loaded, std::vector<std::string>& job, int* dj,
                    char* highSpeed, char* mix, int policy) override {
        return ::ApplyPolicy(loaded, job, dj, highSpeed, mix, policy);
    }
};

// Stands in where no engine is set. Build, Continue and OpenDocumentFile fail while GetError stays
// empty, so Available is what tells a caller why nothing starts.
class NoEngine : public IBuildEngine {
public:
    bool Available() override { return false; }
    bool InBuild() override { return false; }
    int GetStatus() override { return 9; }
    std::string GetError() override { return ""; }
    int GetNumOfSlices() override { return 0; }
    float GetTrayHeight() override { return 0.0f; }
    int GetJobType() override { return 0; }
    int GetTimeTillSlice(int) override { return 0; }
    bool OpenDocumentFile(const std::string&, const std::string&) override { return false; }
    bool Build(const std::string&, int, const std::string&) override { return false; }
    bool Continue(int, const std::string&, int, int, int, const std::string&) override {
        return false;
    }
    void Stop() override {}
    void Pause() override {}
    void CancelJob() override {}
};

} // namespace

// Open fails here, so a progress wrapper around this preview never stores a tray and sends its
// sink no heights.
class NoJobPreview : public IJobPreview {
public:
    bool Open(const std::string&, const std::string&) override { return false; }
    void Close() override {}
    bool ShowSection(float, bool) override { return false; }
};

namespace {

// A non-empty m_sTray marks a preview opened through this object. Open("a", "b") sends the sink
// ("a", "b", -1), ShowSection(2.5, true) then sends ("a", "b", 2.5), ShowSection(2.5, false) sends
// nothing, and Close sends empty names with -1. The inner preview is used without a check, so it
// must not be null.
class CProgressWindowPreview : public IJobPreview {
public:
    CProgressWindowPreview(std::shared_ptr<IJobPreview> inner, ProgressWindowSink window)
        : m_pInner(std::move(inner)), m_Window(std::move(window)) {}

    bool Open(const std::string& trayPath, const std::string& title) override {
        // The inner preview goes first: if it can't open the tray, the sink isn't told of one.
        if (!m_pInner->Open(trayPath, title))
            return false;
        m_sTray = trayPath;
        m_sTitle = title;
        m_Window(m_sTray, m_sTitle, -1);
        return true;
    }
    void Close() override {
        m_pInner->Close();
        // The window closes whatever it shows in the preview (a review too).
        m_sTray.clear();
        m_sTitle.clear();
        m_Window({}, {}, -1);
    }
    bool ShowSection(float height, bool showCompleted) override {
        const bool written = m_pInner->ShowSection(height, showCompleted);
        // The sink is told even when the inner preview returned false; that result goes to the
        // caller unchanged.
        if (!m_sTray.empty() && showCompleted)
            m_Window(m_sTray, m_sTitle, height);
        return written;
    }

private:
    std::shared_ptr<IJobPreview> m_pInner;
    ProgressWindowSink m_Window;
    std::string m_sTray, m_sTitle;
};

} // namespace

std::shared_ptr<IJobPreview> ProgressWindowPreview(std::shared_ptr<IJobPreview> inner,
                                                   ProgressWindowSink window) {
    return std::make_shared<CProgressWindowPreview>(std::move(inner), std::move(window));
}

namespace {

// Gives back the answer the caller supplied for this case and sets answered to false, so the
// caller can tell it from an operator's choice. A null log is allowed and only drops the message.
class CHeadlessPrompts : public IServerPrompts {
public:
    explicit CHeadlessPrompts(std::shared_ptr<IServerLog> log) : m_pLog(std::move(log)) {}
    int Ask(const std::string& text, int, int headless, bool* answered) override {
        if (answered)
            *answered = false;
        if (m_pLog)
            m_pLog->WriteLogStr(std::string("No window to ask \"") + text + "\": answered " +
                                    jq::question::AnswerName(headless),
                                0);
        return headless;
    }
    void Tell(const std::string& text) override {
        if (m_pLog)
            m_pLog->WriteLogStr(std::string("No window to tell \"") + text + "\"", 0);
    }

private:
    std::shared_ptr<IServerLog> m_pLog;
};

} // namespace

std::shared_ptr<IServerPrompts> HeadlessPrompts(std::shared_ptr<IServerLog> log) {
    return std::make_shared<CHeadlessPrompts>(std::move(log));
}

// The values fill ServerServices by position, so their order must follow its members. The prompts
// hold their own pointer to the stderr log: replacing the log member later doesn't redirect them,
// and a caller who wants their messages elsewhere must replace the prompts too.
ServerServices NeutralServices() {
    auto log = std::make_shared<StderrLog>();
    return ServerServices{log,
                          std::make_shared<SilentAlerts>(),
                          std::make_shared<NoSceneFiles>(),
                          std::make_shared<NoEngine>(),
                          std::make_shared<NoJobPreview>(),
                          std::make_shared<NoStationMaterials>(),
                          HeadlessPrompts(log)};
}

std::shared_ptr<IStationMaterials> StationMaterials() {
    return std::make_shared<PropertiesMaterials>();
}

std::shared_ptr<IServerAlerts> StationAlerts() {
    return std::make_shared<PropertiesAlerts>();
}

std::shared_ptr<ISceneFiles> LightSceneFiles() {
    return std::make_shared<LightScene>();
}

// Nothing is opened here, so a path that can't be written doesn't show at this point. The lock
// belongs to the returned object, so writers to one path should share that object.
std::shared_ptr<IServerLog> FileLog(const std::string& path) {
    return std::make_shared<AppendLog>(path);
}
