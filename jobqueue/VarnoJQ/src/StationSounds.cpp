/*
 * Splits the alerts in two: sounds go to the properties library, desktop alerts to the wrapped
 * object, if there is one.
 */
#include "StationSounds.h"

#include "VxBuildProperies/ReportInfo.h"

namespace {

class CStationSounds : public IServerAlerts {
public:
    explicit CStationSounds(std::shared_ptr<IServerAlerts> alerts) : m_pAlerts(std::move(alerts)) {}
    // Without the leading ::, the name would find this method and recurse without end.
    void PlaySounfFile(const std::string& wave) override { ::PlaySounfFile(wave.c_str()); }
    void SetDesktopAlert(const std::string& text, const std::string& caption, int timeMs) override {
        if (m_pAlerts)
            m_pAlerts->SetDesktopAlert(text, caption, timeMs);
    }

private:
    std::shared_ptr<IServerAlerts> m_pAlerts;
};

} // namespace

std::shared_ptr<IServerAlerts> StationSounds(std::shared_ptr<IServerAlerts> alerts) {
    return std::make_shared<CStationSounds>(std::move(alerts));
}
