#pragma once
// The library's state: the windows that own its dialogs, the document its
// dialogs work on, the job-queue-client switch, and the dialog open on the
// selected models. Windows are held through QPointer and documents through
// a sink their scene deletes with itself, so nothing the program destroys is
// used afterwards.
//
// Thread rule: main thread.
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>

class CDocument;
class QDialog;
class QxScene;
class CSceneWatch;

class CVxProperiesApp {
public:
    static CVxProperiesApp& Get();

    void SetAppMainWnd(QWidget* window) { m_pAppMainWnd = window; }
    void SetMainWnd(QWidget* window) { m_pMainWnd = window; }
    // The owner of the next dialog: the tray application's window, else the
    // job queue client's, else none.
    QWidget* Owner() const;

    void SetDocument(CDocument* document);
    CDocument* Document() const { return m_pDocument; }
    // The scene of the document when it is a toolkit document, else null.
    QxScene* Scene() const { return m_pScene; }

    void SetLocal() { m_bLocal = true; }
    bool IsLocal() const { return m_bLocal; }

    // Documents that follow their selection: each made document adds one,
    // each destroyed one takes one off (the calls name no document: a
    // preview document asks before it is handed over). While any does, a
    // selection change of the current document ends the dialog open on it.
    void CreateMatrixEvents() { ++m_nMatrixEvents; }
    void DeleteMatrixEvents();
    // Closes (cancelled) the dialog open on the selected models.
    void OnSelChanged();

    // Runs `show` (an entry that shows a dialog) on the program's window
    // thread: at once when called there, else handed to it and waited for.
    // A program without windows (no QApplication) shows nothing and gets
    // `neutral`: a dialog made there would end the process.
    static int RunOnWindowThread(const std::function<int()>& show, int neutral);

    // Runs a dialog on the current document; true when it ended with OK,
    // was not ended by a selection change, and its document is still the
    // current one.
    bool RunNodeDialog(QDialog& dialog);

    // From a scene's watch: its selection changed; it closed; it is being
    // destroyed.
    void SceneSelectChanged(QxScene* scene);
    void SceneClosed(QxScene* scene);
    void SceneGone(QxScene* scene);

private:
    // Puts a watch on the scene (once).
    void Watch(QxScene* scene);

    QPointer<QWidget> m_pAppMainWnd;
    QPointer<QWidget> m_pMainWnd;
    CDocument* m_pDocument = nullptr;
    QxScene* m_pScene = nullptr; // the document's, when it is a toolkit document
    bool m_bLocal = false;
    int m_nMatrixEvents = 0;
    unsigned m_nGeneration = 0; // counts the documents handed over
    std::map<QxScene*, CSceneWatch*> m_Watches;
    QPointer<QDialog> m_pNodeDialog;
    bool m_bNodeDialogCancelled = false;
};
