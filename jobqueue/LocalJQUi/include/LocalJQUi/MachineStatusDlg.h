#pragma once
// "Machine Status": the remote printer's state, door, lamps and remaining
// materials, with the progress of the job it prints. Modeless; the window
// refreshes it with every poll while it is open.
// Thread rule: main thread (widgets).
#include "LocalJQUi/LocalJQUiExport.h"
#include "VxBuildProperiesUi/VarnDialog.h"
#include "jq/JobQueue.h"
#include "jq/PrinterStatus.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QProgressBar;

class LOCALJQUI_API CMachineStatusDlg : public CVarnDialog {
public:
    // `model` is the printer's model name, `server` its station's address.
    CMachineStatusDlg(const std::string& model, const std::string& server,
                      QWidget* parent = nullptr);
    // Fills the dialog; `queue` names the job and its figures, `material`
    // is shown unless the printed job has its own.
    void ShowStatus(const jq::PrinterStatusRecord& status, const CJobQueue& queue,
                    const std::string& material);
    // The printer's full waste container, grams: the waste field shows the
    // room left in it (the full weight less the container's weight, never
    // below 0), the figure the job views' waste container shows.
    void SetWasteCapacity(int grams) { m_nWasteCapacity = grams; }
    // Controls by their dialog numbers: 203 state, 204 sub-state, 205 job,
    // 206 slice, 3008 height, 3010 door, 208 material, 201 model grams,
    // 3012 support grams, 3013 waste grams.
    std::string Text(int id) const;
    bool IsFieldEnabled(int id) const;
    int Progress() const;
    bool ModelWarning() const;
    bool SupportWarning() const;
    bool LampOn(int lamp) const; // 0 left, 1 right
    // The printer picture shown (LocalJQUi/ClientIcons.h) and the lamp texts.
    int PictureId() const { return m_nPicture; }
    std::string LampText(int lamp) const;
    bool IsLampShown(int lamp) const;

private:
    QLineEdit* Field(int id) const;
    std::map<int, QLineEdit*> m_Fields;
    QProgressBar* m_pProgress;
    QLabel* m_pModelWarning;
    QLabel* m_pSupportWarning;
    QLabel* m_apLamps[2];
    uint8_t m_Lamps = 0;
    int m_nPicture = 0;
    int m_nWasteCapacity = 0;
};
