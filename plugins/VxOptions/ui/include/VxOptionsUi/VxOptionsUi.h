#pragma once
// The application's Tools/Options pages: "Display", "Settings" and, in
// advanced mode, "Advanced" and "Troubleshooting"; registered with the
// options host by the plug-in's entry point.
// Thread rule: the main thread (widgets).
#include "VxOptions/VxOptions.h"

#include "qwgenapp/CQOptionsDialog.h"

#include <QString>

#define VXOPTIONSUI_API __attribute__((visibility("default")))

class QAbstractButton;
class QCheckBox;
class QDoubleSpinBox;
class QPushButton;
class QRadioButton;

class VXOPTIONSUI_API CVxDisplayPage : public CQOptionsPage {
    Q_OBJECT
public:
    explicit CVxDisplayPage(QWidget* parent = nullptr);
    void OnOK() override;
    // The percent must lie in 0 .. 100 (the range message otherwise).
    bool OnKillActive() override;
    // Control by number (11010 .. 11019, 1000).
    QWidget* Control(int id) const;
    bool IsModified() const { return m_bModified; }

private:
    void Read();
    void Write();
    VxDisplayOptions m_Options;
    QCheckBox* m_pReduction;
    QRadioButton* m_pMoving[3];
    QRadioButton* m_pStill[3];
    QDoubleSpinBox* m_pPercent;
    QCheckBox* m_pSave;
    QPushButton* m_pDefault;
    bool m_bModified = false;
};

class VXOPTIONSUI_API CVxSettingPage : public CQOptionsPage {
    Q_OBJECT
public:
    explicit CVxSettingPage(QWidget* parent = nullptr);
    void OnOK() override;
    // The distance must lie in 0 .. 10 (the range message otherwise).
    bool OnKillActive() override;
    QWidget* Control(int id) const;
    // Whether a tray file is open in the current scene (set by the host).
    bool m_bTrayOpen = false;

private:
    void Read();
    void Write();
    VxSettingOptions m_Options;
    QCheckBox* m_pPlacement;
    QDoubleSpinBox* m_pDistance;
    QRadioButton* m_pLayOn[3];
    QRadioButton* m_pLarge[2];
    QRadioButton* m_pOrder[2];
    QPushButton* m_pDefault;
};

class VXOPTIONSUI_API CVxAdvancedPage : public CQOptionsPage {
    Q_OBJECT
public:
    explicit CVxAdvancedPage(QWidget* parent = nullptr);
    void OnOK() override;
    QCheckBox* m_pZoom;   // 11020
    QCheckBox* m_pOrient; // 11021
};

class VXOPTIONSUI_API CVxGLConfigPage : public CQOptionsPage {
    Q_OBJECT
public:
    explicit CVxGLConfigPage(QWidget* parent = nullptr);
    // The view's renderer: OpenGL vendor, renderer and version, or
    // "software view".
    static QString RendererText();
    QPushButton* m_pButton; // 11005
};

// Registers the pages with the options host (the advanced ones only in
// advanced mode); 1.
extern "C" VXOPTIONSUI_API int Q3DTEntryPoint(const char* argument);
