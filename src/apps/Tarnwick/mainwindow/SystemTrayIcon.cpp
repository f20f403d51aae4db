/*
 * Create adds a QSystemTrayIcon only where a notification area exists and then sets m_added.
 * SetIcon, Animate, SetTooltipText and MinimiseToTray check m_added first, so before Create or
 * without a tray they do nothing. An animation keeps its frames, and a timer calls Step to move to
 * the next one. A fixed icon or a new animation stops the old animation first.
 */
#include "mainwindow/SystemTrayIcon.h"

#include <QSystemTrayIcon>
#include <QWidget>

namespace tarnwick::app {

CSystemTrayIcon::CSystemTrayIcon(QObject* parent) : QObject(parent)
{
    connect(&m_timer, &QTimer::timeout, this, &CSystemTrayIcon::Step);
}

CSystemTrayIcon::~CSystemTrayIcon()
{
    // The timer stops so that Step never runs on an icon that is going away.
    StopAnimation();
    if (m_tray)
        m_tray->hide();
}

bool CSystemTrayIcon::Create(const QIcon& icon, bool visible)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    m_tray = std::make_unique<QSystemTrayIcon>(icon);
    // Context asks for the menu and Trigger is a click; other reasons, such as DoubleClick, emit
    // nothing.
    connect(m_tray.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Context)
            emit contextMenuRequested();
        else if (reason == QSystemTrayIcon::Trigger)
            emit clicked();
    });
    if (visible)
        m_tray->show();
    m_added = true;
    return true;
}

bool CSystemTrayIcon::SetIcon(const QIcon& icon)
{
    if (!m_added)
        return false;
    StopAnimation();
    m_tray->setIcon(icon);
    return true;
}

bool CSystemTrayIcon::Animate(const std::vector<QIcon>& icons, int intervalMs)
{
    if (!m_added || icons.empty())
        return false;
    StopAnimation();
    m_frames = icons;
    m_index = 0;
    m_tray->setIcon(m_frames.front());
    m_timer.start(intervalMs);
    return true;
}

void CSystemTrayIcon::StopAnimation()
{
    m_timer.stop();
    m_frames.clear();
    m_index = 0;
}

void CSystemTrayIcon::Step()
{
    if (m_frames.empty() || !m_tray)
        return;
    // Wraps around the frames: with three frames the index runs 1, 2, 0, 1, and so on.
    m_index = (m_index + 1) % static_cast<int>(m_frames.size());
    m_tray->setIcon(m_frames[m_index]);
}

bool CSystemTrayIcon::SetTooltipText(const QString& text)
{
    if (!m_added)
        return false;
    // Longer text is cut: a 200-character status keeps its first 127 characters.
    m_tray->setToolTip(text.left(kMaxTipLength));
    return true;
}

QString CSystemTrayIcon::TooltipText() const
{
    return m_tray ? m_tray->toolTip() : QString();
}

QIcon CSystemTrayIcon::CurrentIcon() const
{
    return m_tray ? m_tray->icon() : QIcon();
}

void CSystemTrayIcon::MinimiseToTray(QWidget* window)
{
    if (!m_added) {
        // Nothing could bring a hidden window back.
        window->showMinimized();
        return;
    }
    m_minimisedToTray = true;
    window->hide();
}

void CSystemTrayIcon::MaximiseFromTray(QWidget* window)
{
    m_minimisedToTray = false;
    // showNormal restores a minimised window; a hidden one is shown as it was.
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
}

} // namespace tarnwick::app
