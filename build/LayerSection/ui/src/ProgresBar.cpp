/*
 * Provides the preview's control bar: slice and height entry, view mode, show and play buttons,
 * and a color legend. The slider, slice box and height text describe one slice and are kept in
 * step by the handlers and MoveTo. Actions leave through optional callbacks such as onShow and
 * onStepAndShow, each tested before use, while sliceHeight supplies the height of a slice.
 * Read-only and running states together decide which controls work and which icons they carry.
 */
#include "LayerSectionUi/ProgresBar.h"

#include "LayerSectionUi/LayerColors.h"
#include "platform/Format.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>

namespace {

// Stop has no button of its own: it replaces Show on the same button during a run.
enum class Glyph { Play, Show, Stop };

// The buttons' icons, drawn: grey while the bar is read-only.
QIcon MakeIcon(Glyph glyph, bool grey) {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = grey ? QColor(150, 150, 150) : QColor(20, 110, 30);
    p.setPen(Qt::NoPen);
    switch (glyph) {
    case Glyph::Play:
        p.setBrush(ink);
        p.drawPolygon(QPolygon({QPoint(9, 6), QPoint(26, 16), QPoint(9, 26)}));
        break;
    case Glyph::Show:
        p.setBrush(grey ? ink : QColor(200, 40, 30));
        // Each pass draws a tall bar with a small square under it, an exclamation mark; the comma
        // makes both rectangles part of the loop body.
        for (int x : {8, 15, 22})
            p.drawRect(x, 6, 3, 14), p.drawRect(x, 23, 3, 3);
        break;
    case Glyph::Stop:
        p.setBrush(QColor(200, 40, 30));
        p.drawRect(8, 8, 16, 16);
        break;
    }
    return QIcon(pixmap);
}

QString HeightText(double mm) {
    return QString::fromStdString(platform::format::Format("%.2f", mm));
}

} // namespace

// The connections are made before the first range, height, read-only state and legend are set, so
// handlers may already run here. The callbacks are still empty at that point, which is why each
// handler tests them.
CProgresBar::CProgresBar(QWidget* parent)
    : QWidget(parent), m_pSlider(new QSlider(Qt::Horizontal, this)), m_pSlice(new QSpinBox(this)),
      m_pHeight(new QLineEdit(this)), m_pUp(new QToolButton(this)), m_pDown(new QToolButton(this)),
      m_pPixels(new QRadioButton("Pixels Map", this)),
      m_pKeep(new QRadioButton("Keep Actual Proportions (mm)", this)),
      m_pShow(new CIconButton(this)), m_pPlay(new CIconButton(this)),
      m_pLegend(new QListWidget(this)) {
    auto* viewpoint = new QGroupBox("Viewpoint:", this);
    auto* vg = new QGridLayout(viewpoint);
    vg->addWidget(m_pSlider, 0, 0, 1, 6);
    vg->addWidget(new QLabel("Slice N:", this), 1, 0);
    vg->addWidget(m_pSlice, 1, 1);
    m_pUp->setArrowType(Qt::UpArrow);
    m_pDown->setArrowType(Qt::DownArrow);
    vg->addWidget(m_pUp, 1, 2);
    vg->addWidget(m_pDown, 1, 3);
    vg->addWidget(new QLabel("On Level:", this), 1, 4);
    auto* heightRow = new QHBoxLayout;
    heightRow->addWidget(m_pHeight);
    heightRow->addWidget(new QLabel("mm", this));
    vg->addLayout(heightRow, 1, 5);
    auto* mode = new QGroupBox("Preview Mode", this);
    auto* mg = new QVBoxLayout(mode);
    mg->addWidget(m_pPixels);
    mg->addWidget(m_pKeep);
    // The ids are what onProportions receives: 0 for the pixel map, 1 for actual proportions.
    auto* group = new QButtonGroup(this);
    group->addButton(m_pPixels, 0);
    group->addButton(m_pKeep, 1);
    // idClicked answers clicks and not setChecked, so this initial choice does not reach
    // onProportions.
    m_pKeep->setChecked(true);
    auto* preview = new QGroupBox("Preview", this);
    auto* pg = new QHBoxLayout(preview);
    for (CIconButton* b : {m_pShow, m_pPlay}) {
        b->setFixedSize(46, 40);
        pg->addWidget(b);
    }
    m_pShow->setToolTip("Show the chosen slice");
    m_pPlay->setToolTip("Play from the chosen slice");
    m_pLegend->setMaximumHeight(60);
    m_pLegend->setMaximumWidth(160);
    m_pSlice->setMinimumWidth(70);
    m_pHeight->setMinimumWidth(60);
    m_pLegend->setMinimumWidth(150);
    auto* layout = new QGridLayout(this);
    layout->addWidget(viewpoint, 0, 0, 1, 3);
    layout->addWidget(mode, 1, 0);
    layout->addWidget(preview, 1, 1);
    layout->addWidget(m_pLegend, 1, 2);

    // Slice number and height follow when the slider is let go, not during the drag.
    connect(m_pSlider, &QSlider::sliderReleased, this, [this] {
        const int p = m_pSlider->value();
        m_pSlice->setValue(p);
        // The slice box signals only when its value changes, so the height is also set here for a
        // release on the current slice. Without sliceHeight it shows 0.00.
        m_pHeight->setText(HeightText(sliceHeight ? sliceHeight(p) : 0));
    });
    connect(group, &QButtonGroup::idClicked, this, [this](int id) {
        m_nProportions = id;
        if (onProportions)
            onProportions(id);
    });
    connect(m_pShow, &QPushButton::clicked, this, [this] {
        if (onShow)
            onShow();
    });
    connect(m_pPlay, &QPushButton::clicked, this, [this] {
        if (onPlay)
            onPlay();
    });
    // The spin box's arrows only step; the arrow buttons step and show.
    connect(m_pSlice, &QSpinBox::valueChanged, this, [this](int s) {
        if (s < m_nSlices) {
            // Moving the slider from code does not emit sliderReleased, so this cannot loop back.
            m_pSlider->setValue(s);
            m_pHeight->setText(HeightText(sliceHeight ? sliceHeight(s) : 0));
        }
    });
    // The bar leaves its own slice unchanged here; the receiver of the step can set the new
    // position with MoveTo.
    connect(m_pUp, &QToolButton::clicked, this, [this] {
        if (onStepAndShow)
            onStepAndShow(+1);
    });
    connect(m_pDown, &QToolButton::clicked, this, [this] {
        if (onStepAndShow)
            onStepAndShow(-1);
    });
    SetNumOfSlices(1);
    // The height edit always holds a height, as the slice number a slice.
    m_pHeight->setText(HeightText(0));
    SetReadOnly(true);
    SetLegend(TrayPlaneColors(0, false, false, 0));
}

// A count below 1 is raised to 1, so slice 0 stays valid. With 5 slices the range is 0 to 4.
void CProgresBar::SetNumOfSlices(int count) {
    // The count is stored before the ranges change, because a shrinking range can move the slice
    // box's value and run its handler, which compares against m_nSlices.
    m_nSlices = std::max(count, 1);
    m_pSlider->setRange(0, m_nSlices - 1);
    m_pSlice->setRange(0, m_nSlices - 1);
}

// A slice outside the range is ignored as a whole, leaving the height as it was too.
void CProgresBar::MoveTo(int slice, double heightMm) {
    if (slice < 0 || slice >= m_nSlices)
        return;
    // Unblocked, the slice box's handler would look up a height of its own through sliceHeight.
    // The slider needs no blocker, as only its release is connected.
    const QSignalBlocker block(m_pSlice);
    m_pSlice->setValue(slice);
    m_pSlider->setValue(slice);
    m_pHeight->setText(HeightText(heightMm));
}

int CProgresBar::Slice() const {
    return m_pSlice->value();
}

int CProgresBar::SliderPosition() const {
    return m_pSlider->value();
}

double CProgresBar::Height() const {
    // Text that is not a number yields 0.
    return m_pHeight->text().toDouble();
}

// Show and the pixel map button stay usable during a run even when the bar is read-only, since
// Show then acts as Stop.
void CProgresBar::SetReadOnly(bool readOnly) {
    m_bReadOnly = readOnly;
    m_pSlice->setReadOnly(readOnly);
    m_pHeight->setReadOnly(readOnly);
    m_pSlider->setEnabled(!readOnly);
    m_pUp->setEnabled(!readOnly);
    m_pDown->setEnabled(!readOnly);
    m_pPlay->setEnabled(!readOnly);
    m_pShow->setEnabled(!readOnly || m_bRunning);
    m_pPixels->setEnabled(!readOnly || m_bRunning);
    UpdateIcons();
}

void CProgresBar::SetRunning(bool running) {
    m_bRunning = running;
    // The enabled states depend on both flags, so the stored read-only state is applied again,
    // which also refreshes the icons.
    SetReadOnly(m_bReadOnly);
}

void CProgresBar::UpdateIcons() {
    m_pPlay->setIcon(MakeIcon(Glyph::Play, m_bReadOnly));
    // Stop is drawn in color even on a read-only bar, matching its enabled button.
    m_pShow->setIcon(m_bRunning ? MakeIcon(Glyph::Stop, false)
                                : MakeIcon(Glyph::Show, m_bReadOnly));
}

void CProgresBar::SetLegend(const std::vector<uint32_t>& colors) {
    // An unchanged list returns early, so repeated calls do not rebuild the entries.
    if (colors == m_LegendColors)
        return;
    m_LegendColors = colors;
    m_pLegend->clear();
    // The names follow the plane order of TrayPlaneColors, so a change of order there must be made
    // here too. Colors beyond the fifth get no entry.
    static const char* const kNames[5] = {"Model", "Support grid", "Support",
                                          "Second model material", "Third model material"};
    for (std::size_t i = 0; i < colors.size() && i < 5; ++i) {
        QPixmap swatch(12, 12);
        const uint32_t c = colors[i];
        // Red sits in the lowest byte of the color word, the same layout that RenderPlanes
        // decodes, so swatches and picture agree.
        swatch.fill(QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)));
        m_pLegend->addItem(new QListWidgetItem(QIcon(swatch), kNames[i]));
    }
}
