// The preview window as its service program shows it, with the station's
// dialog library reached the way the program registers it: Properties of
// the model's menu opens the toolkit's object dialog (a plug-in called by
// name), a double click in the view the model's property sheet on the tray
// shown.
#include "AppTestSupport.h"
#include "GlanceTray.h"
#include "OutsideDialogs.h"
#include "TrayFixtures.h"
#include "ViewTestSupport.h"

#include "JobGlance/JobGlance.h"
#include "JobGlance/JobGlanceWindows.h"
#include "JobGlanceUi/GlanceServices.h"
#include "JobGlanceUi/JobGlanceUi.h"
#include "JobGlanceUi/MainFrame.h"
#include "JobGlanceUi/VxStudioDoc.h"
#include "qwgenapp/CQRenderChildFrame.h"
#include "qxscene/QxScene.h"

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace preview_properties_test {

namespace {

// The modal sheet the action opens: its object name and title, the sheet's
// picture saved; the sheet is closed. Empty when none opened.
std::string SheetOf(const std::function<void()>& action, const char* shot) {
    std::string seen;
    std::function<void()> look;
    int tries = 0;
    look = [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            seen = dialog->objectName().toStdString() + " " + dialog->windowTitle().toStdString();
            viewtest::SaveShot(dialog->grab().toImage().convertToFormat(QImage::Format_RGB888),
                               shot);
            dialog->reject();
            return;
        }
        if (++tries < 200)
            QTimer::singleShot(20, look);
    };
    QTimer::singleShot(0, look);
    action();
    QCoreApplication::processEvents();
    return seen;
}

} // namespace

TEST(PreviewPropertiesTest, PropertiesShowTheObjectDialogAndADoubleClickTheModelsSheet) {
    fixtures::TempDir dir;
    setenv("VARNO_INI_DIR", dir.Root().c_str(), 1);
    setenv("VARNO_DATA_DIR", dir.Root().c_str(), 1);
    const std::string tray = dir.Path("t1.vtf");
    ASSERT_TRUE(glancetray::WriteBlockAndArch(dir, tray));
    ASSERT_TRUE(jobglanceui::RegisterWindows());
    scene3d_server::RegisterOutsideDialogs();
    ASSERT_NE(jobglance::GetMainWnd(0), 0);
    CMainFrame* frame = jobglanceui::GetMainFrame();
    ASSERT_NE(jobglance::OpenDocumentFile(tray.c_str(), "Job 7"), nullptr);
    auto* child = dynamic_cast<CQRenderChildFrame*>(frame->GetActiveChild());
    ASSERT_NE(child, nullptr);
    QxScene& scene = child->GetDocument()->GetScene();
    QxNode* block = scene.GetFirstTopNode()->GetChild(0);
    ASSERT_NE(block, nullptr);
    scene.SelectNode(block);

#ifdef OBJECT_DIALOG_PLUGIN_DIR
    // Properties of the model's menu: the toolkit's object dialog, a plug-in
    // loaded by name from the plug-in folder. Without the plug-in nothing
    // opens and nothing is asked.
    const std::string none = dir.Path("noplugins");
    setenv("VARNO_PLUGIN_DIR", none.c_str(), 1);
    EXPECT_EQ(SheetOf([&] { frame->RouteCommand(CVxStudioDoc::kProperties); },
                      "preview_object_properties_missing.png"),
              "");
    setenv("VARNO_PLUGIN_DIR", OBJECT_DIALOG_PLUGIN_DIR, 1);
    const std::string object = SheetOf([&] { frame->RouteCommand(CVxStudioDoc::kProperties); },
                                       "preview_object_properties.png");
    EXPECT_NE(object.find("Properties - block"), std::string::npos) << object;
    EXPECT_EQ(object.find("Model Properties"), std::string::npos) << object;
    unsetenv("VARNO_PLUGIN_DIR");
#endif
    // A double click in the view: the model's property sheet.
    CQRenderView* view = child->GetViews()[0];
    EXPECT_EQ(SheetOf([&] { QTest::mouseDClick(view, Qt::LeftButton, {}, view->rect().center()); },
                      "preview_model_properties_dblclick.png"),
              "ModelProperties Model Properties");
    jobglance::CloseAllDocuments();
    QCoreApplication::processEvents();
    jobglanceui::SetOutsideDialogs({});
}

} // namespace preview_properties_test
