#pragma once
// The progress view: the figures of the job at the head of the queue (or
// being built). Each text is a label known by its number: 219 tray name,
// 207 time remaining, 210 job start, 203 job finish; groups 215 estimated
// (204 model, 205 support, 206 second model material), 218 actual (230,
// 231, 232), 216 required to complete (227, 228, 229), 217 left in the
// cartridges (209, 211, 212); 201 the progress bar and 202 its label.
// Thread rule: main thread.
#include "VarnoJQUi/VarnoJQUiExport.h"

#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QWidget>

#include <map>
#include <string>

class VARNOJQUI_API CRestrView : public QWidget {
public:
    explicit CRestrView(QWidget* parent = nullptr);

    void SetText(int id, const std::string& text);
    void ShowText(int id, bool shown);
    bool IsTextShown(int id) const;
    std::string Text(int id) const;
    void SetCaption(int id, const std::string& text);
    std::string Caption(int id) const;
    QProgressBar* Progress() const { return m_pProgress; }
    // Empties the job's texts, the estimated figures and the progress.
    void ClearJob();

private:
    QLabel* Add(int id, QWidget* parent, class QLayout* layout);
    std::map<int, QLabel*> m_Texts;
    std::map<int, QGroupBox*> m_Groups;
    QProgressBar* m_pProgress;
};
