/*
 * Base dialog that colours itself and its controls from the station's ini file. The first show
 * event calls OnInitDialog, which reads the colour, paints the dialog and passes the colour on to
 * edits and labels. Doing this on show rather than in the constructor lets derived overrides run
 * and lets the child search find controls built by derived constructors.
 */
#include "VxBuildProperiesUi/VarnDialog.h"

#include "VxBuildProperiesUi/ColorRef.h"
#include "platform/Folders.h"
#include "platform/Profile.h"
#include "platform/Scan.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

CVarnDialog::CVarnDialog(QWidget* parent) : QDialog(parent) {}

std::string CVarnDialog::StationIniPath() {
    return platform::folders::IniFolder() + "/VxStudio.ini";
}

// DialogBck wins over BackgroundColor; with neither key the result is empty and the normal palette
// stays.
std::optional<uint32_t> CVarnDialog::ReadDialogColor(const std::string& iniPath) {
    namespace profile = platform::profile;
    std::optional<uint32_t> first;
    const std::string pair = profile::GetString(iniPath, "Config", "BackgroundColor", "", 101);
    if (!pair.empty()) {
        int r = 0, g = 0, b = 0, r2 = 0, g2 = 0, b2 = 0;
        // Fields the text does not hold stay 0, as the scanner leaves them.
        platform::scan::Scan(pair.c_str(), "%d,%d,%d;%d,%d,%d", &r, &g, &b, &r2, &g2, &b2);
        // Red sits in the low byte and the first triple is used: "255,128,0" gives 0x0080FF.
        // Masking keeps the low eight bits, so 256 counts as 0.
        first = uint32_t(r & 0xFF) | uint32_t(g & 0xFF) << 8 | uint32_t(b & 0xFF) << 16;
    }
    const std::string bck = profile::GetString(iniPath, "Config", "DialogBck", "");
    // The colour from BackgroundColor, or 0 without one, is the fallback handed to ParseInt.
    if (!bck.empty())
        return uint32_t(profile::ParseInt(bck, int32_t(first.value_or(0))));
    return first;
}

bool CVarnDialog::OnInitDialog() {
    // Set here, so an override has to call this base version or it will run again at the next
    // show.
    m_bInitialised = true;
    m_Background = ReadDialogColor(StationIniPath());
    if (m_Background) {
        QPalette p = palette();
        p.setColor(QPalette::Window, FromColorRef(*m_Background));
        setPalette(p);
        setAutoFillBackground(true);
    }
    ColorControls();
    return true;
}

void CVarnDialog::ColorControls() {
    if (!m_Background)
        return;
    const QColor c = FromColorRef(*m_Background);
    auto colorBase = [&c](QWidget* w) {
        QPalette p = w->palette();
        p.setColor(QPalette::Base, c);
        w->setPalette(p);
    };
    // The search is recursive, so edits nested in group boxes are coloured too.
    for (QLineEdit* e : findChildren<QLineEdit*>()) {
        // A combo box's own edit is the combo box's, not a dialog edit.
        if (!qobject_cast<QComboBox*>(e->parentWidget()))
            colorBase(e);
    }
    for (QTextEdit* e : findChildren<QTextEdit*>())
        colorBase(e);
    for (QPlainTextEdit* e : findChildren<QPlainTextEdit*>())
        colorBase(e);
    for (QLabel* l : findChildren<QLabel*>()) {
        QPalette p = l->palette();
        p.setColor(QPalette::Window, c);
        l->setPalette(p);
    }
}

void CVarnDialog::showEvent(QShowEvent* event) {
    // Later shows skip this, so a changed ini colour is not picked up by a dialog that is hidden
    // and shown again.
    if (!m_bInitialised)
        OnInitDialog();
    QDialog::showEvent(event);
}
