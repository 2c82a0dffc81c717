#pragma once
// The "Material Consumption Engine" window: per model-material tank and for
// the support, what the job still needs and what the printer's tanks hold;
// the status line says when a tank will run out; "Notifications..." opens the
// report settings. The engine talks to it only through events handled on the
// window's thread:
//
//   1025 refresh from the engine      1027 new needs: wParam model g, lParam support g
//   1028 alert: wParam level          1029 close for good
//   1030 tank weights: wParam model tank mg, lParam support tank mg
//
// and it posts to the engine's update target 1038 (remaining model and
// support need, g), 1039 (model and support tank, g), and on closing for
// good 1036 or 1037.
//
// Closing the window with its close box only hides it.
//
// Thread rule: main thread; Target() may be handed to any thread.
#include "LayerSectionUi/EstimateTexts.h"
#include "LayerSectionUi/LayerSectionUiExport.h"
#include "VxBuildProperiesUi/VarnDialog.h"
#include "platform/Events.h"

#include <array>
#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

// What the window needs of the engine; neutral without a job.
class IEstimateEngine {
public:
    virtual ~IEstimateEngine() = default;
    // Model-material channels shown (1 + extra materials on a multi-material machine).
    virtual int Channels() const { return 1; }
    virtual float TankMg(int /*channel*/) const { return 0; }
    virtual float SupportTankMg() const { return 0; }
    virtual float ConsumedMg(int /*channel*/) const { return 0; }
    virtual float SupportConsumedMg() const { return 0; }
    virtual float EstimateMg(int /*channel*/) const { return 0; }
    virtual float SupportEstimateMg() const { return 0; }
    // The end-of-material prediction and the job's times.
    virtual MaterialStatus Status() const { return {}; }
    virtual bool TankStatusUnavailable() const { return false; }
    // A replaced tank: what the old tank lost is added to the consumption.
    virtual void AddConsumedMg(int /*channel or -1 for support*/, float /*mg*/) {}
    // The window found a tank replaced (once until its mark is cleared): the
    // engine records the event "Tanks are changed" and predicts again.
    virtual void TanksChanged() {}
    virtual void WriteLog(const std::string&) {}
    virtual void PlaySound(const std::string& /*file*/) {}
    virtual void DesktopAlert(const std::string& /*text*/) {}
    virtual void StoreTimeReminder(bool /*on*/, int /*index*/, int /*seconds*/) {}
    virtual void StoreWeightReminder(bool /*on*/, int /*grams*/) {}
    virtual void OpenNotifications() {}
    // Where the window's reports go (the engine's update window).
    virtual platform::events::Target UpdateTarget() const { return {}; }
};

class LAYERSECTIONUI_API CEstimateDlg : public CVarnDialog {
public:
    static constexpr int kMaxChannels = 8;

    explicit CEstimateDlg(IEstimateEngine* engine, QWidget* parent = nullptr);
    ~CEstimateDlg() override;

    platform::events::Target Target() const;
    std::size_t PumpEvents();
    int64_t HandleEvent(const platform::events::Event& event);

    QString NeedText() const;
    QString TankText() const;
    QString SupportNeedText() const;
    QString SupportTankText() const;
    QString StatusText() const;
    bool TankChanged() const { return m_bTankChanged; }
    void ClearTankChanged() { m_bTankChanged = false; }
    QComboBox* TimeList() const { return m_pTimeList; }
    QCheckBox* TimeCheck() const { return m_pTimeCheck; }
    QPushButton* NotificationsButton() const { return m_pNotifications; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Refresh();
    void NewNeeds(int modelG, int supportG);
    void TanksChanged(float modelTankMg, int supportTankMg);
    void Alert(int level);
    void CloseForGood();
    void RebuildStatus();
    void LoadControls();
    void TimeReminderChanged();
    void WeightReminderChanged();

    IEstimateEngine* m_pEngine;
    std::shared_ptr<platform::events::Receiver> m_pReceiver;
    QTimer* m_pPump;
    QLineEdit* m_pNeed;
    QLineEdit* m_pSupportNeed;
    QLineEdit* m_pTank;
    QLineEdit* m_pSupportTank;
    QLabel* m_pStatus;
    QPushButton* m_pNotifications;
    QCheckBox* m_pTimeCheck;
    QComboBox* m_pTimeList;
    QCheckBox* m_pWeightCheck;
    QComboBox* m_pWeightList;
    std::string m_sStatus;
    bool m_bTankChanged = false;
    int m_nChannels = 1;
    // Shown values and the values as last received (g).
    std::array<float, kMaxChannels> m_Tank{}, m_RawTank{}, m_Need{}, m_RawNeed{};
    float m_fSupportTank = 0, m_fRawSupportTank = 0, m_fSupportNeed = 0, m_fRawSupportNeed = 0;
};
