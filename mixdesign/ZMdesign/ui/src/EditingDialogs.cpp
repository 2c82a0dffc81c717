/*
 * Builds the designer's editing dialogs and turns the user's choices into plain values.
 * Constructors create the widgets, limit their ranges and fill in starting values; Params, Map,
 * Mask and Store read the widgets back. Several dialogs remember choices in an ini section, which
 * accept writes and the next constructor reads, so the keys on both sides must agree. Fields that
 * depend on one another are recomputed from value-changed signals, with a flag that stops the
 * updates from triggering themselves.
 */
#include "ZMdesignUi/EditingDialogs.h"

#include "ZMManager/IZMManager.h"
#include "ZMdesign/ZMdesignDoc.h"
#include "platform/Folders.h"
#include "platform/Profile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace zmd {

namespace editing_dialogs {

// The range has to come first: a new QSpinBox ends at 99 and would cut a starting value of 100. A
// value outside low to high is moved to the nearer end. The widget has no parent until a layout
// takes it.
QSpinBox* Spin(int low, int high, int value) {
    auto* spin = new QSpinBox;
    spin->setRange(low, high);
    spin->setValue(value);
    return spin;
}

// QDialog::accept is virtual, so OK runs the override in the dialogs that save their choices,
// while Cancel goes past it and leaves the ini as it was.
QDialogButtonBox* Buttons(QDialog* dialog) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

const char* const kRandomizeSection = "Dialog\\Randomize";
const char* const kRescaleSection = "Dialog\\Rescale";
const char* const kReplaceSection = "Dialog\\Material Replace";

} // namespace editing_dialogs

// Offers copies of the count slices that begin at index first, with limits taken from the depth d
// of the current view.
CReplicateDialog::CReplicateDialog(const CZMdesignDoc& doc, int first, int count, QWidget* parent)
    : QDialog(parent) {
    using editing_dialogs::Spin;
    setWindowTitle("Replicate Slices");
    int w = 0, h = 0, d = 0;
    doc.GetViewSize(w, h, d);
    // An empty selection counts as one slice, which keeps the divisions below from dividing by
    // zero.
    const int c = std::max(1, count);
    const QString ax = QString::fromStdString(doc.AxisLabel(0, 0));
    const QString ay = QString::fromStdString(doc.AxisLabel(1, 0));
    horzLabel = new QLabel("Horz (" + ax + ")");
    vertLabel = new QLabel("Vert (" + ay + ")");
    up = new QCheckBox(QString::fromStdString("Up (" + doc.AxisLabel(2, 1) + ")"));
    down = new QCheckBox(QString::fromStdString("Down (" + doc.AxisLabel(2, 0) + ")"));
    down->setChecked(true);
    cyclic = new QCheckBox("Cyclic");
    cyclic->setChecked(true);
    dx = Spin(-5, 5, 0);
    dy = Spin(-5, 5, 0);
    // Rounded up, so a last copy that fits only in part is still offered: with first 7 and c 3 the
    // limit is 9 / 3 = 3.
    upCount = Spin(0, (first + c - 1) / c, 0);
    // Counts the copies whose first slice still lies in the view at the smallest step. With d 20,
    // first 7 and c 3 it gives 12 / 3 = 4, and the fourth copy starts at 7 + 12 = 19, the last
    // index. It is also the starting value, so the default fills the view downwards.
    const int downMax = std::max(0, (d - first - 1) / c);
    downCount = Spin(0, downMax, downMax);
    // A step below c would make copies overlap. The inner max keeps the range valid when fewer
    // than c slices follow.
    step = Spin(c, std::max(c, d - first - 1), c);
    auto* form = new QFormLayout;
    form->addRow(horzLabel, dx);
    form->addRow(vertLabel, dy);
    form->addRow(up, upCount);
    form->addRow(down, downCount);
    form->addRow("Step", step);
    form->addRow(cyclic);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(editing_dialogs::Buttons(this));
}

// The counts are passed on even when their box is clear, so up and down have to be read along with
// them.
ReplicateParams CReplicateDialog::Params() const {
    ReplicateParams p;
    p.dx = dx->value();
    p.dy = dy->value();
    p.up = up->isChecked();
    p.upCount = upCount->value();
    p.down = down->isChecked();
    p.downCount = downCount->value();
    p.step = step->value();
    p.cyclic = cyclic->isChecked();
    return p;
}

CInsertSlicesDialog::CInsertSlicesDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Insert Slices");
    count = editing_dialogs::Spin(1, 1000, 1);
    auto* form = new QFormLayout;
    form->addRow("Number of slices", count);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(editing_dialogs::Buttons(this));
}

// Shared base of the rescale and import dialogs. It creates the three size fields and the aspect
// box but no outer layout; the derived constructors add the rows and lay them out. The ratio is
// fixed for the life of the dialog.
CUnitSizeDialog::CUnitSizeDialog(const std::array<int, 3>& sizes,
                                 const std::array<double, 3>& ratio, std::string ini,
                                 const char* section, QWidget* parent)
    : QDialog(parent), m_Ratio(ratio), m_sIni(std::move(ini)), m_pSection(section),
      m_pForm(new QFormLayout) {
    for (int k = 0; k < 3; ++k) {
        // Spin sets the starting value before the signal is connected, so Recompute does not run
        // while keepAspect is still missing.
        size[std::size_t(k)] = editing_dialogs::Spin(1, kMaxUnitSize, sizes[std::size_t(k)]);
        connect(size[std::size_t(k)], &QSpinBox::valueChanged, this, [this, k] { Recompute(k); });
    }
    keepAspect = new QCheckBox("Keep Aspect");
    keepAspect->setChecked(platform::profile::GetInt(m_sIni, m_pSection, "Keep Aspect", 0) != 0);
    // Connected after the stored state is set, so opening the dialog leaves the given sizes alone.
    // When the user turns the box on, X leads and the other two follow.
    connect(keepAspect, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            Recompute(0);
    });
}

// Sets the other two sizes from the edited one, k. With ratios 1, 0.5, 0.25 and X at 101, Y
// becomes floor(51.0) = 51 and Z floor(25.75) = 25. Working from the fixed ratio and not from the
// current sizes keeps rounding from adding up: X back at 100 gives 50 and 25 again. A ratio of
// zero or less for the edited axis would break the division, so nothing changes then.
void CUnitSizeDialog::Recompute(int k) {
    if (m_bUpdating || !keepAspect->isChecked() || m_Ratio[std::size_t(k)] <= 0)
        return;
    // setValue below fires the same signal. Without the flag the rounded Y would start its own
    // pass and could change the X being typed.
    m_bUpdating = true;
    const int value = size[std::size_t(k)]->value();
    for (int j = 0; j < 3; ++j)
        if (j != k)
            size[std::size_t(j)]->setValue(std::max(
                1,
                int(std::floor(m_Ratio[std::size_t(j)] / m_Ratio[std::size_t(k)] * value + 0.5))));
    m_bUpdating = false;
}

void CUnitSizeDialog::accept() {
    platform::profile::WriteString(m_sIni, m_pSection, "Keep Aspect",
                                   keepAspect->isChecked() ? "1" : "0");
    QDialog::accept();
}

// The ratios are taken relative to X: 200, 100, 50 gives 1, 0.5, 0.25. An X below 1 is divided as
// 1.
CRescaleDialog::CRescaleDialog(int x, int y, int z, std::string ini, QWidget* parent)
    : CUnitSizeDialog({x, y, z}, {1.0, double(y) / std::max(1, x), double(z) / std::max(1, x)},
                      std::move(ini), editing_dialogs::kRescaleSection, parent) {
    setWindowTitle("Rescale Unit");
    const char* const axes[3] = {"X", "Y", "Z"};
    Form()->addRow("Original Size (px)", new QLabel(QString("%1, %2, %3").arg(x).arg(y).arg(z)));
    for (int k = 0; k < 3; ++k)
        Form()->addRow(QString("New Size (px) ") + axes[k], size[std::size_t(k)]);
    Form()->addRow(keepAspect);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(Form());
    layout->addWidget(editing_dialogs::Buttons(this));
}

namespace editing_dialogs {

// Rounds to the nearest cell but keeps at least one, so a thin model does not vanish: x 50 with
// ratio 0.005 gives 0.25, which rounds to 0 and is raised to 1.
std::array<int, 3> ProposedSizes(int x, double ratioY, double ratioZ) {
    auto cells = [x](double ratio) { return std::max(1, int(std::floor(x * ratio + 0.5))); };
    return {std::max(1, x), cells(ratioY), cells(ratioZ)};
}

} // namespace editing_dialogs

// The proposed sizes and the aspect rule use the same two ratios, so the fields agree from the
// start. Its own ini section keeps this aspect choice apart from the rescale one.
CImportStlDialog::CImportStlDialog(int x, double ratioY, double ratioZ, std::string ini,
                                   QWidget* parent)
    : CUnitSizeDialog(editing_dialogs::ProposedSizes(x, ratioY, ratioZ), {1.0, ratioY, ratioZ},
                      std::move(ini), "Dialog\\Import Stl", parent) {
    setWindowTitle("Import STL");
    const char* const axes[3] = {"X", "Y", "Z"};
    for (int k = 0; k < 3; ++k)
        Form()->addRow(axes[k], size[std::size_t(k)]);
    Form()->addRow(keepAspect);
    auto* buttons = editing_dialogs::Buttons(this);
    // Only the label changes; the button keeps its accept role and so the connection made in
    // Buttons.
    buttons->button(QDialogButtonBox::Ok)->setText("Import");
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(Form());
    layout->addWidget(buttons);
}

// given lists the model shares first and Support right after them, at index m_nModels; Air is not
// in it but worked out. The dpi falls back to 300 because ConvertUnits divides by it.
CRandomizeDialog::CRandomizeDialog(int models, const std::vector<int>& given, float dpi,
                                   std::string ini, QWidget* parent)
    : QDialog(parent), m_nModels(std::clamp(models, 1, kMaxModelMaterials)),
      m_fDpi(dpi > 0 ? dpi : 300), m_sIni(std::move(ini)) {
    using editing_dialogs::kRandomizeSection;
    using editing_dialogs::Spin;
    setWindowTitle("Randomize");
    auto stored = [&](const char* key, int fallback) {
        return platform::profile::GetInt(m_sIni, kRandomizeSection, key, fallback);
    };
    const char* const names[5] = {"Model 1", "Model 2", "Model 3", "Support", "Air"};
    auto* shares = new QFormLayout;
    for (int k = 0; k < 5; ++k) {
        // With two models and given 60, 30, 10 the fields start as 60, 30, 0 and Support 10.
        // Shares missing from a short list become 0, and with no list at all Model 1 gets 100.
        int start = k == 0 ? 100 : 0;
        if (!given.empty())
            start =
                k < m_nModels ? (std::size_t(k) < given.size() ? given[std::size_t(k)] : 0)
                : k == 3
                    ? (given.size() > std::size_t(m_nModels) ? given[std::size_t(m_nModels)] : 0)
                    : 0;
        percent[std::size_t(k)] = Spin(0, 100, start);
        shares->addRow(names[k], percent[std::size_t(k)]);
        // Air is left out because it is a result of the others and not something the user edits.
        if (k < 4)
            connect(percent[std::size_t(k)], &QSpinBox::valueChanged, this,
                    [this, k] { Balance(k); });
    }
    for (int k = m_nModels; k < 3; ++k)
        percent[std::size_t(k)]->setValue(0);
    percent[2]->setEnabled(m_nModels >= 3);
    percent[4]->setReadOnly(true);
    entireUnit = new QRadioButton("Entire Unit");
    selectedSlices = new QRadioButton("Selected Slices");
    (stored("Apply Selected", 0) ? selectedSlices : entireUnit)->setChecked(true);
    particles = new QRadioButton("Particles");
    pixels = new QRadioButton("Pixels");
    (stored("Shape", 0) ? pixels : particles)->setChecked(true);
    unit = new QComboBox;
    unit->addItems({"Microns", "Pixels"});
    // Brick sizes are stored in whichever unit was chosen, so m_nUnit has to match them. The combo
    // is set before its signal is connected, which keeps the loaded numbers from being converted.
    m_nUnit = stored("Pixel Units", 1) ? 1 : 0;
    unit->setCurrentIndex(m_nUnit);
    const char* const brickKeys[4] = {"Brick X", "Brick Y", "Brick Z", "Brick Gap"};
    auto* bricks = new QFormLayout;
    bricks->addRow("Unit:", unit);
    const char* const brickNames[4] = {"X", "Y", "Z", "Gap"};
    for (int k = 0; k < 4; ++k) {
        brick[std::size_t(k)] = Spin(0, 10000000, stored(brickKeys[k], k < 3 ? 100 : 0));
        bricks->addRow(brickNames[k], brick[std::size_t(k)]);
    }
    fixedOrientation = new QCheckBox("Fixed Orientation");
    fixedOrientation->setChecked(stored("Fixed Orientation", 0) != 0);
    allowTouch = new QCheckBox("Allow Touch");
    allowTouch->setChecked(stored("Allow Touch", 0) != 0);
    bricks->addRow(fixedOrientation);
    bricks->addRow(allowTouch);
    connect(unit, &QComboBox::currentIndexChanged, this,
            [this](int index) { ConvertUnits(index); });
    connect(particles, &QRadioButton::toggled, this, [this] { EnableBricks(); });

    // Radio buttons exclude one another within one parent. The two group boxes are what let the
    // scope and the shape be chosen independently.
    auto* apply = new QGroupBox("Apply To");
    auto* applyLayout = new QVBoxLayout(apply);
    applyLayout->addWidget(entireUnit);
    applyLayout->addWidget(selectedSlices);
    auto* shape = new QGroupBox("Shape");
    auto* shapeLayout = new QVBoxLayout(shape);
    shapeLayout->addWidget(particles);
    shapeLayout->addWidget(pixels);
    shapeLayout->addLayout(bricks);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(shares);
    layout->addWidget(apply);
    layout->addWidget(shape);
    layout->addWidget(editing_dialogs::Buttons(this));
    // Both need the finished widgets, and the signals were connected too late to have run for the
    // starting values.
    ShowAir();
    EnableBricks();
}

// Air is what Support and the models in use leave of 100. Starting shares above 100 give Air 0 and
// stay as they are until an edit calls Balance.
void CRandomizeDialog::ShowAir() {
    int used = percent[3]->value();
    for (int k = 0; k < m_nModels; ++k)
        used += percent[std::size_t(k)]->value();
    m_bUpdating = true;
    percent[4]->setValue(std::max(0, 100 - used));
    m_bUpdating = false;
}

void CRandomizeDialog::Balance(int edited) {
    if (m_bUpdating)
        return;
    // Over 100: the excess comes from Air, then Support, then the models in
    // order, never from the edited field and never below 0.
    int total = percent[4]->value() + percent[3]->value();
    for (int k = 0; k < m_nModels; ++k)
        total += percent[std::size_t(k)]->value();
    // With Model 1 at 50, Support 20 and Air 30, raising Model 1 to 90 makes the total 140. The
    // excess of 40 takes all 30 from Air and 10 from Support. After a lowered share the excess is
    // negative, the loop ends at once and ShowAir gives the freed part to Air.
    int excess = total - 100;
    std::vector<int> order{4, 3};
    for (int k = 0; k < m_nModels; ++k)
        order.push_back(k);
    // Each setValue below signals Balance again; without the flag the nested call would share out
    // an excess that is only half removed.
    m_bUpdating = true;
    for (int k : order) {
        if (excess <= 0)
            break;
        if (k == edited)
            continue;
        QSpinBox* field = percent[std::size_t(k)];
        const int take = std::min(excess, field->value());
        field->setValue(field->value() - take);
        excess -= take;
    }
    m_bUpdating = false;
    ShowAir();
}

// The brick fields describe particles, so they are greyed out for pixels. They keep their values
// and are still saved.
void CRandomizeDialog::EnableBricks() {
    const bool on = particles->isChecked();
    unit->setEnabled(on);
    for (QSpinBox* b : brick)
        b->setEnabled(on);
    fixedOrientation->setEnabled(on);
    allowTouch->setEnabled(on);
}

// Index 1 is pixels. At 300 dpi, 100 microns is 1.18 and becomes 1 pixel, and 1 pixel goes back to
// 85 microns, so switching to and fro can change the sizes. One resolution serves the whole brick,
// gap included.
void CRandomizeDialog::ConvertUnits(int index) {
    if (index == m_nUnit)
        return;
    for (QSpinBox* b : brick) {
        const double v = b->value();
        b->setValue(index == 1 ? int(std::floor(v * m_fDpi / 25400 + 0.5))
                               : int(std::floor(v / m_fDpi * 25400 + 0.5)));
    }
    // Records the unit the fields are now in; without it the next switch would be compared with
    // the wrong one.
    m_nUnit = index;
}

void CRandomizeDialog::accept() {
    using editing_dialogs::kRandomizeSection;
    auto put = [&](const std::string& key, int value) {
        platform::profile::WriteString(m_sIni, kRandomizeSection, key, std::to_string(value));
    };
    for (int k = 0; k < m_nModels; ++k)
        put("Model" + std::to_string(k + 1) + " Percentage", percent[std::size_t(k)]->value());
    // Air is not written, since it follows from the other shares.
    put("Support Percentage", percent[3]->value());
    put("Apply Selected", selectedSlices->isChecked() ? 1 : 0);
    put("Shape", pixels->isChecked() ? 1 : 0);
    // Has to be stored along with the brick sizes below, which are plain numbers in this unit.
    put("Pixel Units", unit->currentIndex());
    put("Brick X", brick[0]->value());
    put("Brick Y", brick[1]->value());
    put("Brick Z", brick[2]->value());
    put("Brick Gap", brick[3]->value());
    put("Fixed Orientation", fixedOrientation->isChecked() ? 1 : 0);
    put("Allow Touch", allowTouch->isChecked() ? 1 : 0);
    QDialog::accept();
}

CReplaceDialog::CReplaceDialog(const std::array<std::string, kSlotCount>& names, std::string ini,
                               QWidget* parent)
    : QDialog(parent), m_sIni(std::move(ini)) {
    setWindowTitle("Material Replace");
    auto* form = new QFormLayout;
    for (int k = 0; k < 4; ++k) {
        auto* combo = new QComboBox;
        for (const std::string& name : names)
            combo->addItem(QString::fromStdString(name));
        // Each slot starts as its own replacement, so pressing OK untouched gives a map that
        // changes nothing.
        combo->setCurrentIndex(k);
        target[std::size_t(k)] = combo;
        form->addRow(QString::fromStdString(names[std::size_t(k)]) + "  ->", combo);
    }
    entireUnit = new QRadioButton("Entire Unit");
    selectedSlices = new QRadioButton("Selected Slices");
    // In this section the key holds the scope: nonzero, or no entry, means the entire unit. The
    // randomize dialog uses the same key for its brick unit, but in another section, so the two do
    // not clash.
    const bool entire =
        platform::profile::GetInt(m_sIni, editing_dialogs::kReplaceSection, "Pixel Units", 1) != 0;
    (entire ? entireUnit : selectedSlices)->setChecked(true);
    form->addRow(entireUnit);
    form->addRow(selectedSlices);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(editing_dialogs::Buttons(this));
}

// Entry k is the slot that replaces slot k. Picking index 2 in the first combo gives 2, 1, 2, 3,
// 4. Slot 4 has no combo and maps to itself, though it can be picked as a target. Indexes are used
// and not texts, so equal names do no harm.
std::array<int, kSlotCount> CReplaceDialog::Map() const {
    std::array<int, kSlotCount> map{0, 1, 2, 3, 4};
    for (int k = 0; k < 4; ++k)
        map[std::size_t(k)] = target[std::size_t(k)]->currentIndex();
    return map;
}

void CReplaceDialog::accept() {
    platform::profile::WriteString(m_sIni, editing_dialogs::kReplaceSection, "Pixel Units",
                                   entireUnit->isChecked() ? "1" : "0");
    QDialog::accept();
}

namespace editing_dialogs {

// The value is rounded to two decimals and moved into the range, so a setting outside it is shown,
// and later stored, as the nearer limit.
QDoubleSpinBox* DoubleSpin(double low, double high, double value) {
    auto* spin = new QDoubleSpinBox;
    spin->setRange(low, high);
    spin->setDecimals(2);
    spin->setValue(value);
    return spin;
}

// The station's database settings, which every program of the station reads.
std::string DatabaseIni() {
    return MixSettingsIniPath();
}
const char* const kDatabaseSection = "Zmdesign\\Database";

} // namespace editing_dialogs

CConfigDialog::CConfigDialog(const UnitSettings& settings, QWidget* parent) : QDialog(parent) {
    using namespace editing_dialogs;
    setWindowTitle("Edit Preferences");
    std::string folder = platform::profile::GetString(DatabaseIni(), kDatabaseSection, "Path");
    if (folder.empty()) {
        // With no path stored, the default root is proposed and created at once, so Browse has a
        // folder to start from. The error_code form does not throw, so the dialog still opens when
        // the folder cannot be made.
        folder = MixDatabaseRootPath();
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
    }
    path = new QLineEdit(QString::fromStdString(folder));
    auto* browse = new QPushButton("Browse");
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString chosen = QFileDialog::getExistingDirectory(this, "Browse", path->text());
        if (!chosen.isEmpty())
            path->setText(chosen);
    });
    expiration = Spin(
        0, 1000,
        platform::profile::GetInt(DatabaseIni(), kDatabaseSection, "Query Expiration (sec)", 10));
    dpiX = DoubleSpin(100, 2500, settings.DpiX);
    dpiY = DoubleSpin(100, 2500, settings.DpiY);
    // Shown as a thickness, with 28 microns for an unset DpiZ. 600 dpi shows as 42.33 and comes
    // back from Store as about 600.05. From 10 microns up, this rounding is at most 0.05 percent,
    // below the 0.1 percent at which TakeMachineResolution sees a difference.
    layer = DoubleSpin(10, 250, settings.DpiZ > 0 ? 25400.0 / settings.DpiZ : 28.0);
    auto* row = new QHBoxLayout;
    row->addWidget(path);
    row->addWidget(browse);
    auto* form = new QFormLayout;
    form->addRow("Database Path", row);
    form->addRow("Query Expiration (sec)", expiration);
    form->addRow("X Resolution (dpi)", dpiX);
    form->addRow("Y Resolution (dpi)", dpiY);
    form->addRow("Layer Thickness (microns)", layer);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(Buttons(this));
}

// The result tells whether the ini was written. If the path fails, the expiration is not tried,
// but the resolutions reach settings in either case.
bool CConfigDialog::Store(UnitSettings& settings) const {
    using namespace editing_dialogs;
    const bool written =
        platform::profile::WriteString(DatabaseIni(), kDatabaseSection, "Path",
                                       path->text().toStdString()) &&
        platform::profile::WriteString(DatabaseIni(), kDatabaseSection, "Query Expiration (sec)",
                                       std::to_string(expiration->value()));
    settings.DpiX = float(dpiX->value());
    settings.DpiY = float(dpiY->value());
    settings.DpiZ = float(25400.0 / layer->value());
    return written;
}

CExportStlDialog::CExportStlDialog(const std::string& name,
                                   const std::array<int, kSlotCount>& totals,
                                   const std::array<std::string, kSlotCount>& slotNames,
                                   std::string ini, QWidget* parent)
    : QDialog(parent), m_sIni(std::move(ini)) {
    const char* const section = "Dialog\\Export";
    setWindowTitle("Export STL");
    std::string folder = platform::profile::GetString(m_sIni, section, "Folder");
    if (folder.empty()) {
        folder = platform::folders::DataFolder() + "/ZMDesign/Export";
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
    }
    // Bit k stands for slot k, so the default 2 ticks just the second one.
    const int mask = platform::profile::GetInt(m_sIni, section, "Material Mask", 2);
    path = new QLineEdit(QString::fromStdString(folder + "/" + name + ".stl"));
    auto* browse = new QPushButton("Browse");
    connect(browse, &QPushButton::clicked, this, [this] {
        QFileDialog dialog(this, "Export STL", path->text(), "STL (*.stl)");
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix("stl");
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            path->setText(dialog.selectedFiles().first());
    });
    auto* row = new QHBoxLayout;
    row->addWidget(path);
    row->addWidget(browse);
    auto* form = new QFormLayout;
    form->addRow("STL Path", row);
    auto* boxes = new QGroupBox("Use Materials");
    auto* boxLayout = new QVBoxLayout(boxes);
    for (int k = 0; k < 4; ++k) {
        const bool present = totals[std::size_t(k)] > 0;
        auto* box = new QCheckBox(QString::fromStdString(slotNames[std::size_t(k)]));
        box->setEnabled(present);
        // A slot without material in the unit stays clear whatever the stored mask says, and as it
        // is disabled it cannot get into Mask.
        box->setChecked(present && (mask >> k & 1));
        use[std::size_t(k)] = box;
        boxLayout->addWidget(box);
    }
    replications = editing_dialogs::Spin(
        1, 3, std::clamp(platform::profile::GetInt(m_sIni, section, "Replications", 1), 1, 3));
    form->addRow(boxes);
    form->addRow("Replication Factor", replications);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(editing_dialogs::Buttons(this));
}

// Slots 0 and 2 ticked give 1 + 4 = 5, the same form the constructor reads back.
unsigned CExportStlDialog::Mask() const {
    unsigned mask = 0;
    for (int k = 0; k < 4; ++k)
        if (use[std::size_t(k)]->isChecked())
            mask |= 1u << k;
    return mask;
}

// Remembers the folder but not the file name, which the constructor builds from the name it is
// given: "/a/b/x.stl" stores "/a/b". A path without a slash stores an empty folder, so the next
// dialog proposes the default one. The mask is stored as ticked now, so a slot that is absent this
// time loses its earlier tick.
void CExportStlDialog::accept() {
    const char* const section = "Dialog\\Export";
    const std::string text = path->text().toStdString();
    const std::size_t slash = text.rfind('/');
    platform::profile::WriteString(m_sIni, section, "Folder",
                                   slash == std::string::npos ? "" : text.substr(0, slash));
    platform::profile::WriteString(m_sIni, section, "Material Mask", std::to_string(Mask()));
    platform::profile::WriteString(m_sIni, section, "Replications",
                                   std::to_string(replications->value()));
    QDialog::accept();
}

} // namespace zmd
