#pragma once
// What the preview's windows ask of others: the user's answers to its
// questions, and the outside dialog library (model properties, the property
// matrix sink) and the toolkit's object properties dialog, which are called
// by name. Each is registered by whoever provides it; an unregistered one
// answers as a station without it: questions get the answer that changes
// nothing, the by-name calls do nothing.
// Thread rule: main thread.
#include "JobGlanceUi/JobGlanceUiExport.h"

#include <functional>
#include <string>

class CQRenderDoc;

namespace jobglanceui {

enum Buttons { kYesNo, kYesNoCancel };
enum Answer { kAnswerYes = 6, kAnswerNo = 7, kAnswerCancel = 2 };

// Asks the user; without a handler (and with the preview window hidden, so
// no user is looking) the answer is No for Yes/No and Cancel for
// Yes/No/Cancel.
using QuestionHandler = std::function<Answer(const std::string& text, Buttons buttons)>;
JOBGLANCEUI_API void SetQuestionHandler(QuestionHandler handler);
JOBGLANCEUI_API Answer Ask(const std::string& text, Buttons buttons);

// The calls the preview makes by name; an empty function is a missing one.
struct OutsideDialogs {
    std::function<void()> createMatrixEvents, deleteMatrixEvents, showPropModal;
    std::function<void(CQRenderDoc*)> setSceneDocument;
    // The toolkit's object properties dialog with its argument text.
    std::function<void(const std::string&)> objectProperties;
};
JOBGLANCEUI_API void SetOutsideDialogs(OutsideDialogs dialogs);
JOBGLANCEUI_API const OutsideDialogs& GetOutsideDialogs();

} // namespace jobglanceui
