#pragma once
// The program on the session bus: the object /RibonAutomate with the ribbon
// automation interface org.varno.IRibonAutomate (the ribbon's categories,
// elements, combos, status panes and job views, read and driven from
// outside) and org.varno.IStudioDriver (files, insertion, the modal window
// open now and its answer, a picture of the window) for automation and
// tests.
//
// Commands never block the caller: ExecuteCommand and the commands that
// SetElementText sends are queued, and the driver's calls that may open a
// modal window answer when their work is done, so that the caller can read
// and answer the window meanwhile.
// Thread rule: main thread (the bus delivers calls there).
#include <QDBusContext>
#include <QObject>

class CVarnoStudioApp;

class CRibonAutomate : public QObject, public QDBusContext {
    Q_OBJECT
public:
    static constexpr const char* kService = "org.varno.VxStudio";
    static constexpr const char* kPath = "/RibonAutomate";

    explicit CRibonAutomate(CVarnoStudioApp* app);
    ~CRibonAutomate() override;
    CVarnoStudioApp* App() const { return m_pApp; }

    // Registers the object and asks for the service name; false when
    // another instance owns the name (the object is registered all the same).
    bool Register();

private:
    CVarnoStudioApp* m_pApp;
};
