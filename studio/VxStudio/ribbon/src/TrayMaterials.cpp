/*
 * Turns commands from the material combos and job mode buttons into calls on the host, and keeps
 * the combos in step with the job. CreateMaterialCombos fills the lists; OnMaterialCommand then
 * routes a command to a handler, which reads the selection, settles the job type and offers the
 * material to a host slot. The handlers share m_bSingleMaterialJob and m_bMaterialConflict, and
 * the job type is settled before the slot is assigned because SetJobType can change both the job
 * kind and the selections. OnUpdate reads the same state back for the buttons, and two free
 * functions word the loaded materials.
 */
#include "VxRibbon/TrayMaterials.h"

#include <algorithm>
#include <cctype>

namespace tray_materials {

bool SameNoCase(const std::string& a, const std::string& b) {
    // The sizes are compared first because this form of std::equal would read past the end of a
    // shorter b. The casts matter too: tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

void Select(CVxRibbonElement* combo, int index) {
    if (combo)
        combo->selected = index >= 0 && index < int(combo->items.size()) ? index : -1;
}

} // namespace tray_materials

CVxRibbonElement* CVxTrayMaterials::Combo(int id) const {
    // Only an element of kind Combo counts, whatever else carries the same id. Callers have to
    // expect nullptr.
    for (CVxRibbonElement* e : m_Bar.FindAll(id))
        if (e->kind == RibbonKind::Combo)
            return e;
    return nullptr;
}

bool CVxTrayMaterials::Alone(const std::string& display) {
    return (m_Host.EnabledModes(m_Host.InternalName(display)) & kAloneModes) != 0;
}

void CVxTrayMaterials::CreateMaterialCombos(const VxResinStatus& status) {
    // An index of -2 keeps the present lists, while -1 goes on and leaves refilled lists with
    // nothing selected in the first combo.
    if (status.index == -2)
        return;
    CVxRibbonElement* models[] = {Combo(kModel1), Combo(kModel2), Combo(kModel3)};
    const bool multi = m_Host.MultiMaterialMode();
    for (CVxRibbonElement* c : models)
        if (c)
            c->RemoveAllItems();
    for (const std::string& name : status.models) {
        const std::string display = m_Host.DisplayName(name);
        // The filled lists share the order of status.models, and the handlers rely on that when
        // they copy an index from one combo to another.
        for (int i = 0; i < 3; ++i)
            if (models[i] && (i == 0 || multi))
                models[i]->AddItem(display);
        m_Host.RememberMaterial(name);
    }
    tray_materials::Select(models[0], status.index);
    if (CVxRibbonElement* support = Combo(kSupport)) {
        support->RemoveAllItems();
        if (!status.supports.empty()) {
            const std::string current = m_Host.CurrentSupport();
            // The first support stays selected when the current one is not in the list.
            int chosen = 0;
            for (std::size_t i = 0; i < status.supports.size(); ++i) {
                support->AddItem("Support " + m_Host.DisplayName(status.supports[i]));
                if (tray_materials::SameNoCase(status.supports[i], current) && chosen == 0)
                    chosen = int(i);
            }
            support->selected = chosen;
        }
    }
    m_Bar.Notify(CVxRibbonBar::Change::State);
}

// Takes the job to type 3 because the material cannot be used alone. Refreshing remembered after
// SetJobType makes the caller's later comparison find no change, so the user gets this alert and
// not a second one. The conflict flag is down again on return, which lets the caller go on to
// assign the slot.
void CVxTrayMaterials::ConflictPath(bool& remembered) {
    m_bMaterialConflict = true;
    SetJobType(3, true);
    remembered = m_bSingleMaterialJob;
    m_Host.ShowAlert(kAlertMultiOnly, kSingle);
    m_bMaterialConflict = false;
}

void CVxTrayMaterials::OnMaterialCommand(int id) {
    if (!m_Host.HasTrayDocument())
        return;
    // Begin and End must stay paired: the handlers' early returns end up back here, and a tray
    // without a document leaves before Begin.
    m_Host.BeginMaterialCommand();
    m_bMaterialConflict = false;
    // The offset from kFirstMode is the job type, 0 to 7. In multi-material mode SetJobType clears
    // the single flag again for types 2 and up.
    if (id >= kFirstMode && id <= kFirstMode + 7) {
        m_bSingleMaterialJob = true;
        SetJobType(id - kFirstMode, true);
        m_Host.UnselectAll();
    } else if (id == kSingle || id == kMulti) {
        ModeSwitch(id);
    } else if (id == kModel1) {
        ModelCommand(id);
    } else if (id == kModel2 || id == kModel3) {
        SlotCommand(id);
    } else if (id == kSupport) {
        if (CVxRibbonElement* c = Combo(kSupport)) {
            std::string text = c->SelectedText();
            // Cuts the word that CreateMaterialCombos put in front: "Support dSUP707" gives
            // "dSUP707". The host gets the display name here, not the internal one.
            const std::size_t blank = text.find(' ');
            text = blank == std::string::npos ? std::string() : text.substr(blank + 1);
            if (!text.empty())
                m_Host.SetSupport(text);
        }
    }
    m_Host.EndMaterialCommand();
    m_Bar.Notify(CVxRibbonBar::Change::State);
}

void CVxTrayMaterials::ModeSwitch(int id) {
    m_bSingleMaterialJob = id == kSingle;
    if (!m_Host.MultiMaterialMode())
        return;
    CVxRibbonElement* source = Combo(kModel3) ? Combo(kModel3) : Combo(kModel2);
    const std::string display = source ? source->SelectedText() : std::string();
    if (!display.empty())
        m_Host.SetCurrentResin(m_Host.InternalName(display), 255);
    bool remembered = m_bSingleMaterialJob;
    if (m_bSingleMaterialJob && !display.empty() && !Alone(display))
        ConflictPath(remembered);
    else
        SetJobType(m_bSingleMaterialJob ? 1 : 3, true);
    // The first combo is read only now because SetJobType(1) may just have moved it to the third
    // combo's material.
    CVxRibbonElement* first = Combo(kModel1);
    const std::string chosen =
        first && !m_bMaterialConflict ? m_Host.InternalName(first->SelectedText()) : std::string();
    if (!m_Host.AssignSlot(chosen, 0))
        m_bMaterialConflict = true;
}

void CVxTrayMaterials::ModelCommand(int id) {
    // Cleared first, so that a message found further down comes from this command. Such a message
    // skips the slot assignment.
    m_Host.ClearMaterialMessage();
    CVxRibbonElement* c1 = Combo(id);
    if (!c1 || c1->selected < 0 || c1->selected >= int(c1->items.size()))
        return;
    const bool multi = m_Host.MultiMaterialMode();
    CVxRibbonElement* c2 = Combo(kModel2);
    CVxRibbonElement* c3 = Combo(kModel3);
    bool remembered = m_bSingleMaterialJob;
    const int index = c1->selected;
    const std::string display = c1->items[std::size_t(index)];
    const std::string name = m_Host.InternalName(display);
    m_Host.SetCurrentResin(name, 255);
    m_Host.SetMaterialsChanged();
    if (m_bSingleMaterialJob) {
        tray_materials::Select(c2, index);
        tray_materials::Select(c3, index);
        if (!Alone(display))
            ConflictPath(remembered);
    } else {
        // A missing third combo counts as equal, but without a second one there is nothing to be
        // the same as.
        const bool same = c2 && c2->selected == index && (!c3 || c3->selected == index);
        if (same) {
            if (Alone(display))
                SetJobType(1, true);
            else
                ConflictPath(remembered);
        } else {
            SetJobType(multi ? 3 : m_Host.GetJobType(), true);
        }
    }
    if (m_Host.MaterialMessage().empty()) {
        if (!m_Host.AssignSlot(m_bMaterialConflict ? std::string() : name, 0)) {
            m_bMaterialConflict = true;
            m_Host.ShowAlert(kAlertTogether, multi ? kSingle : kFirstMode + 1);
        }
    }
    if (!m_bMaterialConflict) {
        m_strMaterial = display;
    } else if (m_bSingleMaterialJob) {
        // The slots of the other combos take the same material.
        const CVxRibbonElement* others[] = {c2, c3};
        // Slot 0 is left out as it has just refused the material. With three supported materials
        // slots 1 and 2 are filled, with one none.
        for (int slot = 1; slot < m_Host.MaterialsSupported() && slot <= 2; ++slot)
            if (others[slot - 1])
                m_Host.AssignSlot(name, slot);
    }
    // Reports a job kind that changed on the way. Picking the same stand-alone material in all
    // combos of a multi job turns false into true and gives kAlertIdentical.
    if (remembered != m_bSingleMaterialJob && multi)
        m_Host.ShowAlert(remembered ? kAlertDifferent : kAlertIdentical, kSingle);
}

void CVxTrayMaterials::SlotCommand(int id) {
    CVxRibbonElement* c = Combo(id);
    if (!c || c->selected < 0 || c->selected >= int(c->items.size()))
        return;
    CVxRibbonElement* c1 = Combo(kModel1);
    CVxRibbonElement* c2 = Combo(kModel2);
    CVxRibbonElement* c3 = Combo(kModel3);
    const int index = c->selected;
    const std::string display = c->items[std::size_t(index)];
    m_Host.SetMaterialsChanged();
    bool remembered = m_bSingleMaterialJob;
    if (m_bSingleMaterialJob) {
        tray_materials::Select(c1, index);
        tray_materials::Select(id == kModel2 ? c3 : c2, index);
        if (!Alone(display))
            ConflictPath(remembered);
    } else {
        const int i1 = c1 ? c1->selected : -1;
        const int i2 = c2 ? c2->selected : -1;
        // Without a third combo its index copies the second, so the test below compares just the
        // first two.
        const int i3 = c3 ? c3->selected : i2;
        if (i1 == i2 && i2 == i3) {
            if (Alone(display))
                SetJobType(1, true);
            else
                ConflictPath(remembered);
        } else {
            SetJobType(3, true);
        }
    }
    if (!m_bMaterialConflict) {
        (id == kModel2 ? m_strSecondMaterial : m_strMaterial) = display;
        if (!m_Host.AssignSlot(m_Host.InternalName(display), id == kModel2 ? 1 : 2)) {
            m_bMaterialConflict = true;
            m_Host.ShowAlert(kAlertTogether, kSingle);
        }
    }
    if (remembered != m_bSingleMaterialJob) {
        m_Host.ShowAlert(remembered ? kAlertDifferent : kAlertIdentical, kSingle);
        m_Host.WriteDrawWaitMode(0);
    }
}

void CVxTrayMaterials::SetJobType(int jobType, bool) {
    m_Host.SetSceneUserData("Job Properties", "Job Type", std::to_string(jobType));
    m_nJobType = jobType;
    m_Host.SetJobType(jobType);
    CVxRibbonElement* c1 = Combo(kModel1);
    if (c1 && c1->selected >= 0 && c1->selected < int(c1->items.size()))
        m_Host.SetCurrentResin(m_Host.InternalName(c1->SelectedText()), jobType);
    if (!m_Host.MultiMaterialMode())
        return;
    CVxRibbonElement* c2 = Combo(kModel2);
    CVxRibbonElement* c3 = Combo(kModel3);
    int index = -1;
    // Types 0 and 1 are single-material jobs, so the combos must agree. The third combo's
    // selection wins, then the second's, then the first's: with 0 in the third and 1 in the first,
    // both end at 0.
    if (jobType < 2) {
        m_bSingleMaterialJob = true;
        if (c3 && c3->selected >= 0)
            index = c3->selected;
        else if (c2 && c2->selected >= 0)
            index = c2->selected;
        else if (c1)
            index = c1->selected;
        if (c3) {
            tray_materials::Select(c2, index);
            tray_materials::Select(c3, index);
        }
        tray_materials::Select(c1, index);
    } else {
        m_bSingleMaterialJob = false;
        index = c1 ? c1->selected : -1;
    }
    if (c1 && index >= 0 && index < int(c1->items.size()))
        m_Host.SetMaterialMode(m_bSingleMaterialJob ? 1 : 3,
                               m_Host.InternalName(c1->items[std::size_t(index)]));
}

bool CVxTrayMaterials::OnUpdate(VxCmdUI& ui) const {
    if (ui.id >= kFirstMode && ui.id <= kFirstMode + 8) {
        // Button kFirstMode + 3 shares bit 2 with button kFirstMode + 2, and job type 3 checks
        // both. With a mask of 0x04 both are enabled, with 0x08 neither is.
        const int mode = ui.id == kFirstMode + 3 ? 2 : ui.id - kFirstMode;
        ui.enabled = (m_Host.EnabledModes(std::string()) >> mode) & 1u;
        ui.checked = m_nJobType == mode || (m_nJobType == 3 && mode == 2);
        return true;
    }
    if (ui.id == kSingle || ui.id == kMulti) {
        ui.checked = (ui.id == kSingle) == m_bSingleMaterialJob;
        return true;
    }
    return false;
}

std::string LoadedMaterialsCaption(const VxLoadedMaterials& m) {
    std::string start = "Loaded materials: ";
    std::string text;
    // A name counts only if the number of materials covers it: with three names and a count of 2
    // the third is left out. The current material comes last.
    if (!m.second.empty() && !m.third.empty() && m.count > 2) {
        text = m.third + ", " + m.second + ", " + m.current;
    } else if (!m.second.empty() && m.count > 1) {
        text = m.second + ", " + m.current;
    } else {
        text = m.current;
        if (m.machineType == 15)
            start = "Loaded material: ";
    }
    if (m.multiSupport)
        text += ", " + m.support;
    return "Varno Studio: " + m.printerModel + ",     " + start + text;
}

std::string CurrentlyLoadedText(const VxLoadedMaterials& m) {
    std::string text;
    // Names two materials at most, so a third is ignored here. The support entry follows a bare
    // comma, as in "B, A,Support S7".
    if (!m.second.empty() && m.count > 1)
        text = "Currently Loaded: " + m.second + ", " + m.current;
    else
        text = (m.machineType == 15 ? "Loaded material: " : "Currently Loaded: ") + m.current;
    if (m.multiSupport)
        text += "," + m.supportEntry;
    return text;
}
