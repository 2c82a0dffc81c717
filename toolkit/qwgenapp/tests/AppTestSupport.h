/*
 * Gives each test a running application whose prompts are answered by script instead of by a user.
 * App builds the application, installs the prompts, registers a document template and creates the
 * main frame, in that order; its destructor undoes this in reverse. Tests open the sample file,
 * set the answers and read the logged questions.
 */
#pragma once
// An application with its main frame built, scripted prompts and the view
// tests' two-block tray.
#include "ViewTestSupport.h"

#include "qwgenapp/CQPrompts.h"
#include "qwgenapp/CQRenderChildFrame.h"
#include "qwgenapp/CQRenderDoc.h"
#include "qwgenapp/CQRenderMainFrame.h"
#include "qwgenapp/CQRenderWinApp.h"

#include <memory>
#include <string>
#include <vector>

namespace apptest {

struct ScriptedPrompts : ICQPrompts {
    Answer answer = kCancel;
    std::string savePath;
    // Points at the log in App, which is declared before the application and so outlives these
    // prompts.
    std::vector<std::string>* asked;
    explicit ScriptedPrompts(std::vector<std::string>* log) : asked(log) {}
    Answer AskSaveChanges(const std::string& title) override {
        asked->push_back("save changes " + title);
        return answer;
    }
    std::string SaveFileName(const std::string&) override { return savePath; }
    void Report(const std::string& text) override { asked->push_back("report " + text); }
};

struct App {
    qxtest::TempDir dir;
    std::vector<std::string> asked;
    ScriptedPrompts* prompts;
    std::unique_ptr<CQRenderWinApp> app;
    std::unique_ptr<CQRenderMainFrame> frame;

    explicit App(std::unique_ptr<CQRenderWinApp> made = nullptr)
        : app(made ? std::move(made) : std::make_unique<CQRenderWinApp>()) {
        auto p = std::make_unique<ScriptedPrompts>(&asked);
        // Keeps a plain pointer before ownership moves to the application, so that a test can
        // still change the answers.
        prompts = p.get();
        app->SetPrompts(std::move(p));
        EXPECT_TRUE(app->InitInstance());
        EXPECT_EQ(QxWinApp::InitInstance(9), 1);
        app->AddDocTemplates(129, std::make_unique<CQDocTemplate>(129, nullptr, [](CQRenderDoc* d) {
                                 return new CQRenderChildFrame(d, CQRenderView::kRendererAuto);
                             }));
        frame = std::make_unique<CQRenderMainFrame>(app.get());
        EXPECT_EQ(frame->OnCreate(), 0);
        frame->resize(800, 600);
    }
    ~App() {
        // The frame was built on the application pointer, so it goes before the application shuts
        // down.
        frame.reset();
        app->ExitInstance();
        QxWinApp::ExitInstance();
    }
    // The two-block tray saved as a tray file, and its path.
    std::string TwoBlocks() {
        // Repeated calls rewrite this same path.
        const std::string path = dir / "blocks.stl";
        qxtest::WriteBinaryStl(path, qxtest::BoxSoup(0, 0, 0, 12, 8, 5));
        return path;
    }
    CQRenderChildFrame* Child(CQRenderDoc* doc) {
        // Null for a null document, one without frames, or a first frame of another type.
        return doc && !doc->GetFrames().empty()
                   ? dynamic_cast<CQRenderChildFrame*>(doc->GetFrames().front())
                   : nullptr;
    }
};

} // namespace apptest
