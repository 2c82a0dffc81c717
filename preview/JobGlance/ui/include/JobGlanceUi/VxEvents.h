#pragma once
// The preview document's own sink on its scene: the tray locked as it
// opens, selected models shown in the selection colour (and given their
// default colour back when the selection changes), the assembly lock bits
// of moved and added models, groups left empty by deletions removed, and
// the item template (tree icon and menu) of the tray and of each model.
// Thread rule: main thread.
#include "JobGlanceUi/JobGlanceUiExport.h"

#include "_QxScene/QxColor.h"
#include "qxscene/QxEvents.h"

#include <map>
#include <string>
#include <vector>

class CQRenderDoc;

class JOBGLANCEUI_API CVxEvents : public QxEvents {
public:
    static constexpr int kPriority = 50;
    // The hint with which a selection change redraws the views.
    static constexpr int kSelectionHint = 1000;

    explicit CVxEvents(CQRenderDoc* doc);

    void OnOpenDocument() override;
    void OnSelectChanged() override;
    int OnNodeChangingParent(QxNode* node, QxNode* newParent) override;
    void OnNodeChangedParent(QxNode* node) override;
    void OnNodeAdded(QxNode* node) override;
    void OnNodeDelete(QxNode* node) override;
    void OnNodeDeleteEnd() override;
    int OnGetNodeItemTemplateName(QxNode* node, std::string& name) override;

    // Identifiers of the models coloured as selected.
    const std::vector<std::string>& GetSelectedIds() const { return m_SelectedIds; }

private:
    CQRenderDoc* m_pDoc;
    bool m_bAssemblyChange = false;
    std::vector<QxNode*> m_Groups;
    std::vector<std::string> m_SelectedIds;
    // The colours models had before they were first coloured as selected.
    std::map<std::string, QxColor> m_OwnColors;
};
