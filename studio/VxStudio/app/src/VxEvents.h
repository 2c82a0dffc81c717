#pragma once
// The tray document's own listener on its scene:
// - a model moved loses the tray's "Auto Placement OK" mark (the placement
//   no longer holds, so Build asks again), and an SLC model, whose layers
//   are fixed to the printer's axes, is refused any turn;
// - the tray opened is locked (it can be neither picked, moved, turned nor
//   scaled) and its top is its back-face plane: a view from below leaves it
//   out;
// - the selected models are shown in the selection colour ("SelectColor"
//   of the toolkit's drawing settings) and take their own colour again when
//   the selection changes; a tray saved meanwhile keeps their own colours;
// - a model chosen in the model tree inside an assembly makes the scene
//   select elements, an assembly chosen there makes it select groups;
// - a deleted node leaves the engine's tray prepared by the last estimate
//   with it.
// Thread rule: main thread (the scene's).
#include "_QxScene/QxColor.h"
#include "qxscene/QxEvents.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class CVarnoStudioApp;
class CStudioTrayDoc;

class CVxEvents : public QxEvents {
public:
    CVxEvents(CVarnoStudioApp* app, CStudioTrayDoc* doc);

    // The tray's lock bits: not pickable, no move, turn or scale on any
    // axis, and the toolkit's further tray locks.
    static constexpr unsigned kTrayLocks = 0x323FF;

    void OnOpenDocument() override;
    void OnSelectChanged() override;
    int OnNodeChangingMatrix(QxNode* node, const QxMatrix& newMatrix) override;
    void OnNodeChangedMatrix(QxNode* node) override;
    void OnNodeDeleteStart(QxNode* node) override;

    // Off: the models coloured as selected take their own colours (a save
    // is about to write them); on: the selection's colour again.
    void ShowSelectionColour(bool on);

private:
    // Gives the models coloured as selected their own colours back.
    void RestoreColours();
    // Colours the selected models and remembers them.
    void ColourSelection();

    CVarnoStudioApp* m_pApp;
    CStudioTrayDoc* m_pDoc;
    // A refusal's message waits for the scene's change to end; a drag
    // refused many times says it once.
    std::shared_ptr<bool> m_pRefusalPending = std::make_shared<bool>(false);
    // Identifiers of the models coloured as selected, and the colours they
    // had before (a model whose colour mode gives it none gets its own).
    std::vector<std::string> m_SelectedIds;
    std::map<std::string, QxColor> m_OwnColours;
};
