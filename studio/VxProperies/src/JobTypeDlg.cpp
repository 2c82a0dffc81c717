/*
 * Shows a radio button and an estimate line for each job type, and keeps each button paired with
 * its type so that Chosen() can map the checked button back.
 */
#include "JobTypeDlg.h"

#include <QLabel>
#include <QRadioButton>

CJobTypeDlg::CJobTypeDlg(const std::vector<JobTypeChoice>& choices, int selected, QWidget* parent)
    : CPropDialog("Build Policy", "JobType", parent) {
    AddNote("Choose how the tray is printed:", "JobTypeNote");
    bool any = false;
    for (const JobTypeChoice& choice : choices) {
        auto* button = AddRow(QString(), QString("JobType%1").arg(choice.jobType),
                              new QRadioButton(choice.name, this));
        AddRow(QString(), QString("Estimate%1").arg(choice.jobType),
               new QLabel(choice.estimate, this));
        if (choice.jobType == selected) {
            button->setChecked(true);
            any = true;
        }
        m_Buttons.emplace_back(choice.jobType, button);
    }
    // With no match the first choice is checked; an empty list leaves nothing to check, and
    // Chosen() then returns -1.
    if (!any && !m_Buttons.empty())
        m_Buttons.front().second->setChecked(true);
}

int CJobTypeDlg::Chosen() const {
    for (const auto& [type, button] : m_Buttons)
        if (button->isChecked())
            return type;
    return -1;
}
