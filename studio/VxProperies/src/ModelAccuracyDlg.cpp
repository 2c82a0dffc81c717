/*
 * Edits a copy of the shrink rows, with an X and a Z number box for each. The constructor adds one
 * pair to m_Edits per entry of m_Rows, in the same order, and Rows() relies on the equal indices
 * to put the values back.
 */
#include "ModelAccuracyDlg.h"

#include <QDoubleSpinBox>
#include <QLabel>

namespace {
// Shrink compensation beyond this is a typing error, not a material.
constexpr double kMaxShrinkPercent = 10.0;
} // namespace

CModelAccuracyDlg::CModelAccuracyDlg(const std::vector<std::string>& materials,
                                     const std::vector<ShrinkRow>& rows, QWidget* parent)
    : CPropDialog("Model Accuracy", "ModelAccuracy", parent), m_Rows(rows) {
    QStringList names;
    for (const std::string& m : materials)
        names << QString::fromLocal8Bit(m.c_str());
    AddNote(names.isEmpty() ? QString("Model materials: none reported")
                            : "Model materials: " + names.join(", "),
            "Materials");
    for (std::size_t i = 0; i < m_Rows.size(); ++i) {
        const QString section = QString::fromLocal8Bit(m_Rows[i].section.c_str());
        // Object names carry the row index, ShrinkX0 for the first row, so they stay distinct even
        // if two sections share a name.
        auto* x = AddNumber(section + " - shrink X (%):", QString("ShrinkX%1").arg(i),
                            m_Rows[i].xPercent, -kMaxShrinkPercent, kMaxShrinkPercent, 3);
        auto* z = AddNumber(section + " - shrink Z (%):", QString("ShrinkZ%1").arg(i),
                            m_Rows[i].zPercent, -kMaxShrinkPercent, kMaxShrinkPercent, 3);
        m_Edits.emplace_back(x, z);
    }
}

std::vector<ShrinkRow> CModelAccuracyDlg::Rows() const {
    std::vector<ShrinkRow> rows = m_Rows;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The box has rounded to 3 decimals and clamped to its range, even in a row the user left
        // alone: 12.5 comes back as 10.
        rows[i].xPercent = m_Edits[i].first->value();
        rows[i].zPercent = m_Edits[i].second->value();
    }
    return rows;
}
