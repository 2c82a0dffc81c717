#pragma once
// The designer's dialogs: opening and saving units through the material
// database ("Open Zentile Material", "Save Zentile Material") and the unit's
// description.
//
// Thread rule: the user-interface thread.
#include "ZMdesign/DesignerDatabase.h"
#include "ZMdesign/UnitSettings.h"
#include "ZMdesignUi/ZMdesignUiExport.h"

#include <QDialog>

#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace zmd {

class CDesigner;
class CZMdesignDoc;

// The result of either database dialog's "Browse" button.
inline constexpr int kOpenBrowse = 1029;
inline constexpr int kSaveBrowse = 1033;

class ZMDESIGNUI_API COpenUnitDialog : public QDialog {
    Q_OBJECT
public:
    COpenUnitDialog(CDesigner& designer, QWidget* parent = nullptr);
    // The chosen unit's path after OK ("" with no unit selected).
    const std::string& Path() const { return m_sPath; }

    QComboBox* Combo(int k) const { return m_Combos[std::size_t(k)]; }
    QListWidget* Units() const { return m_pUnits; }
    QLineEdit* FirstMaterial() const { return m_pFirst; }
    QLineEdit* SecondMaterial() const { return m_pSecond; }
    QPlainTextEdit* Description() const { return m_pDescription; }
    QPushButton* ColourButton() const { return m_pColour; }
    QCheckBox* Visible() const { return m_pVisible; }

    void accept() override;

private:
    void FillUnits();
    void ShowDetails();

    CDesigner& m_Designer;
    std::vector<QComboBox*> m_Combos;
    std::vector<std::string> m_Entries;
    QListWidget* m_pUnits;
    QLineEdit *m_pFirst, *m_pSecond;
    QPlainTextEdit* m_pDescription;
    QPushButton* m_pColour;
    QCheckBox* m_pVisible;
    std::string m_sPath;
};

class ZMDESIGNUI_API CSaveUnitDialog : public QDialog {
    Q_OBJECT
public:
    CSaveUnitDialog(CZMdesignDoc& doc, const std::string& suggested, QWidget* parent = nullptr);
    // The unit's path in the database folder of its materials after OK.
    const std::string& Path() const { return m_sPath; }
    QListWidget* Units() const { return m_pUnits; }
    QLineEdit* Name() const { return m_pName; }

    void accept() override;

private:
    CZMdesignDoc& m_Doc;
    QListWidget* m_pUnits;
    QLineEdit* m_pName;
    std::string m_sPath;
};

class ZMDESIGNUI_API CDescriptionDialog : public QDialog {
    Q_OBJECT
public:
    CDescriptionDialog(const UnitSettings& settings, QWidget* parent = nullptr);
    // Writes the text, colour and visible flag back on OK.
    void Store(UnitSettings& settings) const;
    QPlainTextEdit* Text() const { return m_pText; }

private:
    QPlainTextEdit* m_pText;
    QPushButton* m_pColour;
    QCheckBox* m_pVisible;
    ColorRef m_Colour;
};

} // namespace zmd
