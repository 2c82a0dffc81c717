#pragma once
// A designer window over units made by zmd_tool, in a fresh folder per test
// that holds the ini and data folders (with a copy of the fixture mix
// database), and answers for the dialogs it opens.
#include "ToolRunner.h"
#include "ZMManager/IZMManager.h"
#include "ZMdesign/Designer.h"
#include "ZMdesignUi/MainFrame.h"
#include "ZMdesignUi/SliceListPane.h"
#include "ZMdesignUi/SliceView.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <memory>

namespace zmd_ui_test {

// Runs `act` on the next modal window of type T once it is open.
template <typename T> void OnModal(std::function<void(T*)> act) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        T* window = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!window)
            return;
        timer->stop();
        timer->deleteLater();
        act(window);
        // A failed expectation inside must not leave the test waiting on the window.
        if (::testing::Test::HasFatalFailure() && window->isVisible())
            window->close();
    });
    timer->start();
}

// Answers the next message box with `button`, keeping its text.
inline void AnswerMessage(QMessageBox::StandardButton button, QString* text = nullptr,
                          QString* caption = nullptr) {
    OnModal<QMessageBox>([=](QMessageBox* box) {
        if (text)
            *text = box->text();
        if (caption)
            *caption = box->windowTitle();
        box->done(button);
    });
}

class FrameTest : public zmd_test::ToolTest {
protected:
    void SetUp() override {
        ToolTest::SetUp();
        setenv("VARNO_INI_DIR", (m_Dir / "ini").c_str(), 1);
        setenv("VARNO_DATA_DIR", (m_Dir / "data").c_str(), 1);
        std::filesystem::copy(std::string(VARNO_SOURCE_DIR) + "/testdata/mixdb/ZMDesign",
                              m_Dir / "data" / "ZMDesign",
                              std::filesystem::copy_options::recursive);
    }
    void TearDown() override {
        m_pFrame.reset();
        m_pDesigner.reset();
        ToolTest::TearDown();
    }

    // The window as the program starts it; `models` > 0 stands for a
    // printer that named these materials.
    zmd::CMainFrame& Start(int models = 0, std::vector<std::string> materials = {
                                               "Rigid White", "Rigid Black", "Pellix Clear"}) {
        // A window started before goes first: it holds the designer it
        // was made on until it closes.
        m_pFrame.reset();
        m_pDesigner = std::make_unique<zmd::CDesigner>(
            (m_Dir / "ini").string(), std::unique_ptr<IZMManager>(CreateZMManager()));
        if (models > 0) {
            zmd::MachineInfo machine;
            machine.nModelCount = models;
            machine.materials = std::move(materials);
            m_pDesigner->SetMachine(machine);
        }
        m_pDesigner->LoadUnitSettings();
        m_pFrame = std::make_unique<zmd::CMainFrame>(*m_pDesigner);
        m_pFrame->resize(900, 600);
        m_pFrame->show();
        return *m_pFrame;
    }
    zmd::CMainFrame& StartWith(const std::string& unit, int models = 0) {
        Start(models);
        EXPECT_TRUE(m_pFrame->OpenDocument(unit)) << m_pFrame->Document().Error();
        QApplication::processEvents();
        return *m_pFrame;
    }

    // A unit of the given size made by zmd_tool, with a rectangle of slot 1.
    std::string MakeUnit(const std::string& name, int x, int y, int z,
                         const std::string& materials = "Rigid White,Rigid Black") {
        const std::string unit = Path(name);
        Ok({"new", unit, "--models", "2", "--size", std::to_string(x), std::to_string(y),
            std::to_string(z), "--materials", materials});
        return unit;
    }

    std::unique_ptr<zmd::CDesigner> m_pDesigner;
    std::unique_ptr<zmd::CMainFrame> m_pFrame;
};

} // namespace zmd_ui_test
