#pragma once
// The queue source over the server's automation object on D-Bus
// ("org.varno.VarnoJQ", "/JobRoster", "org.varno.IJobRoster"): the window
// runs in the operator's desktop session while the server runs as a service.
// Thread rule: the thread that made it (QtDBus connections are per thread).
#include "VarnoJQUi/QueueSource.h"
#include "VarnoJQUi/VarnoJQUiExport.h"

#include <QDBusConnection>

#include <memory>

class QDBusInterface;

class VARNOJQUI_API CBusQueueSource : public IQueueSource {
public:
    explicit CBusQueueSource(bool systemBus);
    // A bus of its own address (a private bus of the tests).
    explicit CBusQueueSource(const std::string& busAddress);
    ~CBusQueueSource() override;
    // The user's desktop session bus (where the job preview's service is):
    // the server's own bus unless that is the system bus.
    QDBusConnection DesktopBus() const;

    // Makes the server's station (its data and settings folders) this
    // process's own, before anything of the station is read: the printer
    // dialogs then show and edit the station the server prints from. False,
    // and nothing changed, when the server does not say.
    bool AdoptServerStation();
    bool IsRestricted() override;
    bool Fetch(QueueSnapshot& out) override;
    bool JobCommand(int key, int command, int slice) override;
    bool DeleteJob(int key) override;
    int AddJobFile(const std::string& path) override;
    void Refresh() override;
    bool ExitServer() override;
    int ClientCount() override;
    std::string Error() const override { return m_sError; }
    bool ScheduleJob(int key, int64_t start) override;
    bool SetWaiting(int key) override;
    int EstimateJob(int key) override;
    bool TakeForEditing(int key, std::string& trayPath) override;
    int ImportBitmaps(const std::string& path) override;
    int DebugMode(bool toggle) override;
    bool PackServiceData(int fd) override;
    int ExportJob(int key, int fd) override;
    void Connect() override;
    int PreviewSlices(int key, int fromSlice, int step, int delayMs) override;
    bool SetPreviewPlay(int play) override;
    void WatchPreview(std::function<void(const PreviewFrame&)> shown) override;
    int ShowOutgoingSlices(int show) override;
    void WatchOutgoing(std::function<void(const PreviewFrame&)> shown) override;
    void WatchReview(std::function<void(int, const std::string&, double)> review) override;
    void WatchProgressWindow(
        std::function<void(const std::string&, const std::string&, double)> progress) override;
    void WatchDialogs(std::function<void(int, int)> open) override;
    void WatchShow(std::function<bool(int)> show) override;
    void WatchQuestions(std::function<int(const std::string&, int)> ask) override;
    int ShowProgress3D(int show) override;
    bool Liquid2Values(int channel, int& required, int& left) override;
    bool JobProperties(int key, CJobProperties& out) override;
    bool ReviewJob(int key) override;
    int ShowEstimateDialog() override;
    void WatchEstimateDialog(
        std::function<void(uint32_t, int64_t, int64_t, const CEstimateFigures&)> event) override;
    void EstimateDialogAnswer(int kind, int64_t a, double b, const std::string& text) override;

private:
    void Open(const QDBusConnection& bus);
    class CPreviewRelay& Relay();
    bool FetchList(short mode, CJobQueue& list, int32_t& value);

    std::unique_ptr<QDBusInterface> m_pBus;
    bool m_bSystemBus = false;
    std::unique_ptr<QDBusInterface> m_pServer; // the server window's own interface
    std::string m_sError;
    std::unique_ptr<class CPreviewRelay> m_pRelay;
};
