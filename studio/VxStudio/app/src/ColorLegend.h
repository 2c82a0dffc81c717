#pragma once
// "Material Selection Guide": the colours models are shown in, one row per
// material or style of the current colour mode, each with its swatch. A
// window beside the main window, not modal; Help opens its help page.
// Thread rule: main thread.
#include "VxBuildProperiesUi/VarnDialog.h"

#include <string>

class QListWidget;

class CColorLegend : public CVarnDialog {
public:
    static constexpr int kResourceId = 228;
    static constexpr const char* kTitle = "Material Selection Guide";

    explicit CColorLegend(QWidget* parent);

    bool OnInitDialog() override;
    QListWidget* List() const { return m_pList; }

private:
    // The row's text in the current colour mode, empty past the last.
    static std::string RowText(int row, const std::vector<std::string>& resins);
    void OnHelp();

    QListWidget* m_pList = nullptr;
};
