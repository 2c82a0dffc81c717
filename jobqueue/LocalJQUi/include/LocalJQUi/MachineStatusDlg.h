#pragma once
// "Machine Status": the remote printer's state, door, lamps and remaining
// materials, with the progress of the job it prints. Modeless; the window
// refreshes it with every poll while it is open.
// Thread rule: main thread (widgets).
#include "LocalJQUi/LocalJQUiExport.h"
#include "VxBuildProperiesUi/VarnDialog.h"
#include "jq/JobQueue.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QProgressBar;

// The printer's status record as the link delivers it: 41 bytes, packed,
// little-endian.
struct PrinterStatusRecord {
    uint8_t state =
        0; // 0 idle, 1 pre-print, 2 printing, 3 stopping, 4 stopped, 5 pausing, 6 paused
    uint8_t subState = 0; // 0 normal, 1 standby 1, 2 standby 2
    uint8_t door = 0;     // 0 open, 1 closed, 2 closed and locked, 3 open and locked
    uint8_t lamps = 0;    // bit 0 the left lamp, bit 1 the right one
    int32_t job = 0;      // the job being printed, 0 none
    float height = 0;     // mm
    int32_t slice = 0;
    bool modelValid = false;
    int32_t model = 0; // grams
    bool supportValid = false;
    int32_t support = 0;
    bool wasteValid = false;
    int32_t waste = 0;
};
inline constexpr std::size_t kMachineStatusBytes = 41;
// False for anything but exactly one record.
LOCALJQUI_API bool ReadMachineStatus(const std::vector<uint8_t>& bytes, PrinterStatusRecord& out);

class LOCALJQUI_API CMachineStatusDlg : public CVarnDialog {
public:
    // `model` is the printer's model name, `server` its station's address.
    CMachineStatusDlg(const std::string& model, const std::string& server,
                      QWidget* parent = nullptr);
    // Fills the dialog; `queue` names the job and its figures, `material`
    // is shown unless the printed job has its own.
    void ShowStatus(const PrinterStatusRecord& status, const CJobQueue& queue,
                    const std::string& material);
    // Controls by their dialog numbers: 203 state, 204 sub-state, 205 job,
    // 206 slice, 3008 height, 3010 door, 208 material, 201 model grams,
    // 3012 support grams, 3013 waste grams.
    std::string Text(int id) const;
    bool IsFieldEnabled(int id) const;
    int Progress() const;
    bool ModelWarning() const;
    bool SupportWarning() const;
    bool LampOn(int lamp) const; // 0 left, 1 right

private:
    QLineEdit* Field(int id) const;
    std::map<int, QLineEdit*> m_Fields;
    QProgressBar* m_pProgress;
    QLabel* m_pModelWarning;
    QLabel* m_pSupportWarning;
    QLabel* m_apLamps[2];
    uint8_t m_Lamps = 0;
};
