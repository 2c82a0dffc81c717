#pragma once
// The editing commands' dialogs: "Replicate Slices", "Insert Slices",
// "Rescale Unit" and "Randomize". Each collects the choices; the command
// carries them out through the designer's core.
//
// Thread rule: the user-interface thread.
#include "ZMdesign/SliceEditing.h"
#include "ZMdesign/UnitSettings.h"
#include "ZMdesignUi/ZMdesignUiExport.h"

#include <QDialog>

#include <array>
#include <string>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFormLayout;
class QLineEdit;
class QLabel;
class QRadioButton;
class QSpinBox;

namespace zmd {

class CZMdesignDoc;

class ZMDESIGNUI_API CReplicateDialog : public QDialog {
    Q_OBJECT
public:
    // The run of `count` slices from `first` of the document's current view.
    CReplicateDialog(const CZMdesignDoc& doc, int first, int count, QWidget* parent = nullptr);
    ReplicateParams Params() const;

    QLabel *horzLabel, *vertLabel;
    QCheckBox *up, *down, *cyclic;
    QSpinBox *dx, *dy, *upCount, *downCount, *step;
};

class ZMDESIGNUI_API CInsertSlicesDialog : public QDialog {
    Q_OBJECT
public:
    explicit CInsertSlicesDialog(QWidget* parent = nullptr);
    QSpinBox* count;
};

// Three cell counts that, with "Keep Aspect" ticked, follow each other in
// fixed ratios; the tick is kept under `section` of `ini`.
class ZMDESIGNUI_API CUnitSizeDialog : public QDialog {
    Q_OBJECT
public:
    void accept() override;

    std::array<QSpinBox*, 3> size;
    QCheckBox* keepAspect;

protected:
    // `ratio`: cells along each axis per cell along X.
    CUnitSizeDialog(const std::array<int, 3>& sizes, const std::array<double, 3>& ratio,
                    std::string ini, const char* section, QWidget* parent);
    // The rows of the sizes and the tick, for the dialog's own layout.
    QFormLayout* Form() const { return m_pForm; }

private:
    void Recompute(int k);
    std::array<double, 3> m_Ratio;
    std::string m_sIni;
    const char* m_pSection;
    QFormLayout* m_pForm;
    bool m_bUpdating = false;
};

class ZMDESIGNUI_API CRescaleDialog : public CUnitSizeDialog {
    Q_OBJECT
public:
    // `ini` keeps "Keep Aspect" under "Dialog\Rescale".
    CRescaleDialog(int x, int y, int z, std::string ini, QWidget* parent = nullptr);
};

// "Import STL": the cells of the unit an STL model is sliced into, proposed
// from the model's width and proportions; kept under "Dialog\Import Stl".
class ZMDESIGNUI_API CImportStlDialog : public CUnitSizeDialog {
    Q_OBJECT
public:
    CImportStlDialog(int x, double ratioY, double ratioZ, std::string ini,
                     QWidget* parent = nullptr);
};

class ZMDESIGNUI_API CRandomizeDialog : public QDialog {
    Q_OBJECT
public:
    // `percent`: the unit's model percentages and support (a pure random
    // unit), or empty; micron conversions at `dpi` on every axis.
    CRandomizeDialog(int models, const std::vector<int>& percent, float dpi, std::string ini,
                     QWidget* parent = nullptr);
    void accept() override;

    std::array<QSpinBox*, 5> percent; // Model 1..3, Support, Air
    QRadioButton *entireUnit, *selectedSlices, *particles, *pixels;
    QComboBox* unit;                // "Microns", "Pixels"
    std::array<QSpinBox*, 4> brick; // X, Y, Z, gap
    QCheckBox *fixedOrientation, *allowTouch;

private:
    void Balance(int edited);
    void ShowAir();
    void EnableBricks();
    void ConvertUnits(int index);

    int m_nModels;
    float m_fDpi;
    std::string m_sIni;
    int m_nUnit = 1;
    bool m_bUpdating = false;
};

class ZMDESIGNUI_API CReplaceDialog : public QDialog {
    Q_OBJECT
public:
    // Rows for slots 0 .. 3 named by `names`; the Entire Unit choice is kept
    // as "Pixel Units" under "Dialog\Material Replace".
    CReplaceDialog(const std::array<std::string, kSlotCount>& names, std::string ini,
                   QWidget* parent = nullptr);
    void accept() override;
    // The slot each slot's cells become (slot 4 stays).
    std::array<int, kSlotCount> Map() const;

    std::array<QComboBox*, 4> target;
    QRadioButton *entireUnit, *selectedSlices;

private:
    std::string m_sIni;
};

// "Edit Preferences": the mix database's folder and query expiration (kept in
// the station's "VxStudio.ini", where the database reads them: the machine's
// on an installed station) and the unit's resolution.
class ZMDESIGNUI_API CConfigDialog : public QDialog {
    Q_OBJECT
public:
    CConfigDialog(const UnitSettings& settings, QWidget* parent = nullptr);
    // Writes the database values and the unit's DPI on OK; false when the
    // database values could not be written (the unit's DPI are taken all the
    // same).
    bool Store(UnitSettings& settings) const;

    QLineEdit* path;
    QSpinBox* expiration;
    QDoubleSpinBox *dpiX, *dpiY, *layer;
};

// "Export STL": where the unit's surface goes, which present slots it
// shows and how often the unit repeats; kept under "Dialog\Export".
class ZMDESIGNUI_API CExportStlDialog : public QDialog {
    Q_OBJECT
public:
    CExportStlDialog(const std::string& name, const std::array<int, kSlotCount>& totals,
                     const std::array<std::string, kSlotCount>& slotNames, std::string ini,
                     QWidget* parent = nullptr);
    void accept() override;
    unsigned Mask() const;

    QLineEdit* path;
    std::array<QCheckBox*, 4> use;
    QSpinBox* replications;

private:
    std::string m_sIni;
};

} // namespace zmd
