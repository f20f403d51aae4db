#pragma once
// The window of a start that found the program running but not answering: it names the running
// process and says that this start waits for it, while the wait goes on in the event loop. The
// wait ends when the lock comes free (the start goes on), when the running instance takes the
// hand-over after all, when the user stops waiting, or when waitMs have passed: then a box says
// that this start ends; so does one when something other than a lock file took the lock's name
// meanwhile. Every end but the first is logged.
#include "SingleInstance.h"

#include <QDialog>

class CLanguage;
class QLabel;
class QPushButton;

namespace tarnwick::app {

class CInstanceWaitDlg : public QDialog {
    Q_OBJECT
public:
    enum class Outcome { Waiting, Started, HandedOver, Stopped, Expired, Refused };

    // instance: the start's own, whose Acquire found the holder silent. The wait begins here.
    CInstanceWaitDlg(tarnwick::SingleInstance& instance, int waitMs, const CLanguage& language,
                     QWidget* parent = nullptr);
    ~CInstanceWaitDlg() override;

    Outcome GetOutcome() const { return m_outcome; }
    // The exit status of a start that ends here: 0 after a hand-over, 1 when it did not get the
    // lock; -1 while it waits or once it has the lock and goes on.
    int ExitCode() const;

    void reject() override;

private:
    void OnWaitEnded(tarnwick::SingleInstance::WaitEnd end);

    tarnwick::SingleInstance& m_instance;
    const CLanguage& m_language;
    int m_waitMs;
    qint64 m_holder = 0;
    Outcome m_outcome = Outcome::Waiting;
    QLabel* m_text = nullptr;
    QPushButton* m_stop = nullptr;
};

} // namespace tarnwick::app
