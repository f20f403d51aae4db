/*
 * The window of a start that found the single-instance lock held by a silent process. The
 * constructor builds the text, the busy bar and the stop button, connects to waitEnded and starts
 * the wait in the event loop. m_outcome leaves Waiting exactly once, through reject() when the
 * user stops or through OnWaitEnded; later calls of either return at once. ExitCode and the
 * destructor read that outcome, and the destructor stops a wait still running.
 */
#include "dialogs/InstanceWaitDlg.h"

#include "dialogs/MessageBox.h"

#include "Language/Language.h"

#include "TarnwickLog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace tarnwick::app {

namespace {

QString ProcessIdText(qint64 pid)
{
    // The lock file of a holder that just went may no longer say; the next look takes the lock.
    return pid > 0 ? QString::number(pid) : QStringLiteral("?");
}

// Rounds up to whole seconds: 1500 ms gives 2, 1 ms gives 1, 0 gives 0.
QString Seconds(int ms)
{
    return QString::number((ms + 999) / 1000);
}

} // namespace

CInstanceWaitDlg::CInstanceWaitDlg(tarnwick::SingleInstance& instance, int waitMs, const CLanguage& language,
                                   QWidget* parent)
    : QDialog(parent), m_instance(instance), m_language(language), m_waitMs(waitMs), m_holder(instance.HolderProcessId())
{
    setObjectName(QStringLiteral("instanceWaitDialog"));
    setWindowTitle(QStringLiteral("Tarnwick"));
    // Shown beside a running instance, whose window would cover it.
    KeepAboveOtherWindows(this);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("instanceWaitIcon"));
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation, nullptr, this).pixmap(iconSize, iconSize));
    top->addWidget(icon, 0, Qt::AlignTop);
    m_text = new QLabel(language.GetText(QStringLiteral("startup_instancewait"))
                            .arg(ProcessIdText(m_holder), Seconds(waitMs)),
                        this);
    m_text->setObjectName(QStringLiteral("instanceWaitText"));
    // Plain text, so the process id and the translation are never read as markup.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    top->addWidget(m_text, 1);
    layout->addLayout(top);
    // Busy, not a count: how long the other instance still needs is not known.
    auto* busy = new QProgressBar(this);
    busy->setObjectName(QStringLiteral("instanceWaitBusy"));
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    layout->addWidget(busy);
    auto* buttons = new QDialogButtonBox(this);
    buttons->setObjectName(QStringLiteral("instanceWaitButtons"));
    m_stop = buttons->addButton(language.GetText(QStringLiteral("startup_instancewait_stop")), QDialogButtonBox::RejectRole);
    m_stop->setObjectName(QStringLiteral("stopWaitingButton"));
    // Stop is the default button, so Enter stops waiting like Escape does.
    m_stop->setDefault(true);
    connect(buttons, &QDialogButtonBox::rejected, this, &CInstanceWaitDlg::reject);
    layout->addWidget(buttons);
    // Wide enough for the text to wrap into a few lines, not a narrow column.
    m_text->setMinimumWidth(m_text->fontMetrics().averageCharWidth() * 48);
    // The dialog takes the layout's size and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Connected before the wait starts, so no end reported once it runs is missed.
    connect(&m_instance, &tarnwick::SingleInstance::waitEnded, this, &CInstanceWaitDlg::OnWaitEnded);
    TW_WARN("Another instance (process id " << m_holder << ") holds the lock and does not answer: this start waits up to "
                                            << Seconds(waitMs) << " s for it to end");
    m_instance.WaitInEventLoop(waitMs);
}

CInstanceWaitDlg::~CInstanceWaitDlg()
{
    // A wait still running when the dialog goes is stopped, and every connection from the instance
    // to this dialog is cut, so no end reaches a destroyed object.
    if (m_outcome == Outcome::Waiting)
        m_instance.StopWaiting();
    m_instance.disconnect(this);
}

int CInstanceWaitDlg::ExitCode() const
{
    // Waiting and Started leave the switch and give -1.
    switch (m_outcome) {
    case Outcome::HandedOver:
        return 0;
    case Outcome::Stopped:
    case Outcome::Expired:
    case Outcome::Refused:
        return 1;
    case Outcome::Waiting:
    case Outcome::Started:
        break;
    }
    return -1;
}

void CInstanceWaitDlg::reject()
{
    // Escape, the close box and the button: the user stops waiting.
    if (m_outcome != Outcome::Waiting)
        return;
    // With the outcome set, a waitEnded that still arrives and a second reject are both ignored by
    // their guards.
    m_instance.StopWaiting();
    m_outcome = Outcome::Stopped;
    TW_ERROR("The user stopped waiting for the other instance (process id " << m_holder << "): this start ends");
    QDialog::reject();
}

void CInstanceWaitDlg::OnWaitEnded(tarnwick::SingleInstance::WaitEnd end)
{
    // An end after the user stopped, or a second end, changes nothing.
    if (m_outcome != Outcome::Waiting)
        return;
    switch (end) {
    case tarnwick::SingleInstance::WaitEnd::Acquired:
        m_outcome = Outcome::Started;
        TW_WARN("The other instance (process id " << m_holder << ") has ended: this start goes on");
        // accept() gives the result Accepted; the outcome Started makes ExitCode -1, so the start
        // goes on.
        accept();
        return;
    case tarnwick::SingleInstance::WaitEnd::HandedOver:
        m_outcome = Outcome::HandedOver;
        TW_WARN("The other instance (process id " << m_holder << ") answered and shows itself: this start ends");
        accept();
        return;
    case tarnwick::SingleInstance::WaitEnd::Expired:
        m_outcome = Outcome::Expired;
        TW_ERROR("The other instance (process id " << m_holder << ") did not end within " << Seconds(m_waitMs)
                                                    << " s: this start ends");
        // Hidden first so the box does not stand beside the wait window; the box has no parent and
        // is therefore kept above other windows.
        hide();
        ShowMessageBox(nullptr, QMessageBox::Critical,
                       m_language.GetText(QStringLiteral("startup_instancewait_expired"))
                           .arg(ProcessIdText(m_holder), Seconds(m_waitMs)));
        // QDialog::reject and not the override, whose guard would return now that the outcome is
        // no longer Waiting.
        QDialog::reject();
        return;
    case tarnwick::SingleInstance::WaitEnd::Refused:
        // The instance logged why; the start cannot go on over it.
        m_outcome = Outcome::Refused;
        hide();
        ShowMessageBox(nullptr, QMessageBox::Critical,
                       m_language.GetText(QStringLiteral("startup_cannotstart")).arg(m_instance.Error()));
        QDialog::reject();
        return;
    }
}

} // namespace tarnwick::app
