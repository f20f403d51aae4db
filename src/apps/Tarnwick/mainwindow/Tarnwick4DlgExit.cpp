// The main window's road out: the settings written, the workers stopped, the event loop ended,
// whichever way the exit was asked for (the window, the tray, the session, a signal) and at
// whatever moment, the start-up included.
#include "mainwindow/Tarnwick4Dlg.h"

#include "dialogs/BrowseFolderDlg.h"
#include "dialogs/MessageBox.h"
#include "mainwindow/StatusListCtrl.h"
#include "TarnwickLog.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QToolButton>

namespace tarnwick::app {

bool CTarnwick4Dlg::SaveConfiguration()
{
    m_userSaved = true;
    return WriteConfiguration();
}

bool CTarnwick4Dlg::WriteConfiguration()
{
    m_configuration->statuscolumnlist = m_statusList->Model().Layout();
    m_configuration->statusfilter = m_statusList->Model().Filter();
    // Place and size are already there: they follow every move and resize, also of a window
    // that is hidden now.
    return m_configuration->Save(m_files.configurationFile);
}

void CTarnwick4Dlg::SaveAndCleanup()
{
    // The one road's end: every way out comes here, and only the first one does the work.
    if (m_media->IsEnding())
        return;
    if (!m_exitDuringStartup) // said when it was asked for
        emit exitBegun();
    // The configuration first: a worker that does not end in time must not cost the settings.
    // A file that could not be loaded stays as it is, so that the user can correct it and have
    // every setting back; unless the user saved the settings in this run.
    if (m_configuration->LoadFailed() && !m_userSaved)
        TW_WARN("The configuration is not saved at exit: " << m_files.configurationFile
                                                           << " could not be loaded and is left as it is");
    else if (!WriteConfiguration())
        TW_ERROR("Failed to save configuration to " << m_files.configurationFile);
    m_media->Shutdown();
    // A worker that did not end in the bounded wait is waited for once more when the program
    // goes: by then no window of it may be left on the screen, unpainted.
    hide();
    if (m_tray.TrayIcon())
        m_tray.TrayIcon()->hide();
    QGuiApplication::sync();
    if (!m_media->WaitForBackgroundWork(kBackgroundExitWaitMs))
        TW_WARN("The desktop's AutoPlay settings or a media tray were still busy at exit");
    TW_INFO("Exit " << kProgramName);
    m_exitDone = true;
}

void CTarnwick4Dlg::OnStoppingWorkers()
{
    delete m_manualImportDialog.data();
    m_manualButton->setEnabled(false);
    m_optionsButton->setEnabled(false);
    m_menuButton->setEnabled(false);
    m_stateText->setText(m_language->GetText(QStringLiteral("exit_stopping")));
}

bool CTarnwick4Dlg::ExitConfirmed()
{
    if (m_media->RunningWorkers() == 0)
        return true;
    const QMessageBox::StandardButton answer =
        ShowMessageBox(this, QMessageBox::Question, m_language->GetText(QStringLiteral("exit_confirmprocessing")),
                       QMessageBox::Yes | QMessageBox::No);
    // The box waits in an event loop: the program may have ended meanwhile.
    return m_media->IsEnding() || answer == QMessageBox::Yes;
}

bool CTarnwick4Dlg::DeferExitDuringStartup()
{
    if (m_running || m_media->IsEnding())
        return false;
    if (!m_exitDuringStartup) {
        m_exitDuringStartup = true;
        emit exitBegun();
        TW_INFO("Exit requested during the start-up: the program ends once its start-up steps are done");
    }
    // QCoreApplication::quit() does nothing before the event loop runs, so the start-up itself
    // ends the program. The box it waits on (its only modal window) is closed now.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    }
    return true;
}

void CTarnwick4Dlg::QuitEventLoop()
{
    if (!m_exitDone)
        return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            // quit() closes every window first and gives up while one stays open, as a box
            // without an escape button does (the exit's own question, when a signal ended the
            // program meanwhile): such a box has nothing left to ask.
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QDialog*>(widget);
                if (dialog && dialog->isVisible() && dialog->isModal())
                    dialog->reject();
            }
            QCoreApplication::quit();
        },
        Qt::QueuedConnection);
}

bool CTarnwick4Dlg::RequestExit()
{
    if (DeferExitDuringStartup())
        return true;
    if (!m_media->IsEnding() && !ExitConfirmed())
        return false;
    // Asked again once the program is ending, only the event loop is ended (again).
    SaveAndCleanup();
    QuitEventLoop();
    return true;
}

bool CTarnwick4Dlg::EndSession(bool allowsInteraction)
{
    if (DeferExitDuringStartup())
        return true;
    if (!m_media->IsEnding() && allowsInteraction && !ExitConfirmed())
        return false;
    // A program whose workers and database are gone cannot go on, even when the session does.
    SaveAndCleanup();
    QuitEventLoop();
    return true;
}

void CTarnwick4Dlg::EndBySignal()
{
    // Told again while ending: the settings are written already and the database is closed by
    // this thread after the wait, so the wait for the workers is what may go.
    if (m_media->IsEnding()) {
        TW_WARN("Told again to end while ending: the program waits no longer for its workers");
        m_media->StopWaitingForWorkers();
    }
    EndSession(false);
}

} // namespace tarnwick::app
