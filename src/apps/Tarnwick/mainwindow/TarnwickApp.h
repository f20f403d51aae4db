#pragma once
// The program's life: one instance per user, the splash, the main window until it ends.
#include <QPixmap>
#include <QString>

#include <memory>

namespace tarnwick {
class SingleInstance;
}

namespace tarnwick::app {

class CTarnwick4Dlg;

// The fixed text the single-instance lock and socket are named from (the user id is appended).
inline constexpr const char* kInstanceName = "TARNWICK-66A2CFF9-ECF9-4a8a-B272-344F143BAD43";

// The splash picture: the program's name, version and icon, drawn for the device pixel ratio.
QPixmap SplashPixmap(qreal devicePixelRatio);

// A start that holds the single-instance lock but finds something else at the hand-over
// socket's name runs; before the splash it says in a box why a later start cannot hand over to
// it, and puts the line into the log file unless that is open already (logFileOpen). Nothing
// when the instance listens.
void TellHandOverBlocked(const tarnwick::SingleInstance& instance, bool logFileOpen);

// The end of a start that did not get the single-instance lock: 0 when the running instance was
// asked to show itself; 1 when the start was refused (no folder private to the user, something
// else at the lock's name, or at the socket's name of a running instance), after saying why in a
// message box.
int EndWithoutInstance(const tarnwick::SingleInstance& instance);

// The end of a run once its event loop has returned: the exit road's work (settings saved,
// workers stopped and waited for, bounded). Returns result when every worker ended. A worker
// that did not (a medium or a peer that never answers) is not waited for: it is logged, the
// single-instance lock is released (instance reset) and the process ends here with result,
// without the teardown that would wait for that worker's thread. A query the user cancelled
// that still waits on its peer is not waited for at all and ends the process the same way.
int EndRun(CTarnwick4Dlg& window, std::unique_ptr<tarnwick::SingleInstance>& instance, int result);

// Runs the program; returns the exit code. A second start asks the first to show itself and
// returns 0 once it confirmed; a start while the first is ending waits for it and runs. A start
// that holds the lock but finds something other than a socket at the socket's name says so in a
// box and runs. When the
// first neither answers nor ends within a few seconds, a window says so and the start goes on
// waiting, for as long as an exit can take: it returns 1 when the user stops waiting or the wait
// runs out. SIGTERM, SIGINT and SIGHUP end it through its exit road.
int RunTarnwick(int argc, char** argv);

} // namespace tarnwick::app
