/*
 * Keeps one question handler and one set of outside dialog calls for the whole process, and
 * answers questions through the handler or, failing that, a modal message box over the visible
 * main frame.
 */
#include "JobGlanceUi/GlanceServices.h"

#include "JobGlanceUi/JobGlanceUi.h"
#include "JobGlanceUi/MainFrame.h"

#include <QMessageBox>

namespace {

// Built on first call, so a registration made during static initialisation still finds it
// constructed.
jobglanceui::QuestionHandler& GlanceQuestionHandler() {
    static jobglanceui::QuestionHandler handler;
    return handler;
}

jobglanceui::OutsideDialogs& GlanceOutsideDialogs() {
    static jobglanceui::OutsideDialogs dialogs;
    return dialogs;
}

} // namespace

namespace jobglanceui {

// An empty handler brings the message box back.
void SetQuestionHandler(QuestionHandler handler) {
    GlanceQuestionHandler() = std::move(handler);
}

Answer Ask(const std::string& text, Buttons buttons) {
    // The handler comes first, even when the frame is hidden or missing.
    if (GlanceQuestionHandler())
        return GlanceQuestionHandler()(text, buttons);
    CMainFrame* frame = GetMainFrame();
    // A hidden preview has nobody to answer: a question must not hold up the
    // program that drives it.
    if (!frame || !frame->isVisible())
        return buttons == kYesNo ? kAnswerNo : kAnswerCancel;
    const auto choice = buttons == kYesNo
                            ? QMessageBox::Yes | QMessageBox::No
                            : QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    switch (QMessageBox::question(frame, frame->windowTitle(), QString::fromLocal8Bit(text.c_str()),
                                  choice)) {
    case QMessageBox::Yes:
        return kAnswerYes;
    case QMessageBox::No:
        return kAnswerNo;
    // Cancel lands here; only a pressed Yes gives kAnswerYes.
    default:
        return buttons == kYesNo ? kAnswerNo : kAnswerCancel;
    }
}

// Replaces the whole set: a function left empty here drops the one registered before.
void SetOutsideDialogs(OutsideDialogs dialogs) {
    GlanceOutsideDialogs() = std::move(dialogs);
}

const OutsideDialogs& GetOutsideDialogs() {
    return GlanceOutsideDialogs();
}

} // namespace jobglanceui
