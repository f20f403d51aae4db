#pragma once
// The worker that carries one medium through the import: optional sub-folder choice, scan,
// optional processing wizard, optional destination choice, transfer, optional tray opening and
// the recording of its content and final state. One runs per medium, on a thread of its own;
// it talks to the main window only by posted messages and to the user only through the
// dialog broker.
#include "Config/CTarnwickConfiguration.h"
#include "Language/TarnwickLanguage.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>

namespace tarnwick::app {

class WorkerDialogBroker;

// One medium's context: complete before the worker starts; the worker may rewrite mediaPath and
// recursive (after its folder dialog). Freed by the main window only after the worker thread
// ended.
struct sMediaThreadContext {
    QObject* mainWindow = nullptr; // target of every posted message (the event adapter)
    int mediaId = 0;
    QString databasePath;
    QString mediaPath;
    bool recursive = true;
    CTarnwickConfiguration configuration; // private copy (operator=)
    CTarnwickLanguage language;           // private copy
    bool openFolderDialog = false;
    bool eject = false;
    WorkerDialogBroker* dialogs = nullptr; // not owned; lives on the GUI thread
    std::atomic<bool> stop{false};         // the worker's stop flag, sticky once set
    // How the tray is opened; replaceable in tests (empty: OpenMediaTray of the platform layer).
    std::function<void(const QString& path)> openTray;
};

// Whether the processing wizard must be shown before sending: studies are chosen one by one,
// or the data is changed with reconciliation (1) or anonymisation (2).
bool IsProcessWizardDue(const CTarnwickConfiguration& configuration);

// The road of one medium, run on the worker's own thread (binds context->stop as the thread's
// stop flag). Returns the exit code: 0 when neither scan nor transfer failed (a cancel in a
// dialog included), their non-zero result otherwise, 1 for a null context.
unsigned int HandleMediaRoad(sMediaThreadContext* context);

// A thread running HandleMediaRoad on its context (not owned; it must outlive the thread).
class CMediaThread : public QThread {
    Q_OBJECT
public:
    explicit CMediaThread(sMediaThreadContext* context, QObject* parent = nullptr);
    ~CMediaThread() override;

    sMediaThreadContext* Context() const { return m_context; }
    // The road's result once the thread finished; 0 before.
    unsigned int ExitCode() const { return m_exitCode.load(); }

protected:
    void run() override;

private:
    sMediaThreadContext* m_context;
    std::atomic<unsigned int> m_exitCode{0};
};

} // namespace tarnwick::app
