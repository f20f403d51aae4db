#pragma once
// The program's icon in the notification area: idle icon or an animation while media are
// processed, its tool tip, and hiding the main window into it. Where the desktop has no
// notification area the icon is never added and the window is never hidden.
#include <QIcon>
#include <QObject>
#include <QTimer>

#include <memory>
#include <vector>

class QSystemTrayIcon;
class QWidget;

namespace tarnwick::app {

class CSystemTrayIcon : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxTipLength = 127;

    explicit CSystemTrayIcon(QObject* parent = nullptr);
    ~CSystemTrayIcon() override;

    // Adds the icon; false (and nothing added) where no notification area exists.
    bool Create(const QIcon& icon, bool visible);
    bool IsAdded() const { return m_added; }
    bool SetIcon(const QIcon& icon);
    // Shows the first icon at once, then the next every interval, round and round.
    bool Animate(const std::vector<QIcon>& icons, int intervalMs);
    void StopAnimation();
    bool IsAnimating() const { return m_timer.isActive(); }
    int AnimationIndex() const { return m_index; }
    // Cut to 127 characters.
    bool SetTooltipText(const QString& text);
    QString TooltipText() const;
    QIcon CurrentIcon() const;

    // Hides the window into the notification area; without one, minimises it as usual.
    void MinimiseToTray(QWidget* window);
    void MaximiseFromTray(QWidget* window);
    bool IsMinimisedToTray() const { return m_minimisedToTray; }

    QSystemTrayIcon* TrayIcon() { return m_tray.get(); }

signals:
    void contextMenuRequested();
    // A click on the icon. A double click is two clicks to some trays and none to others
    // (StatusNotifier items send only the click): the click alone shows or hides.
    void clicked();

private:
    void Step();

    std::unique_ptr<QSystemTrayIcon> m_tray;
    bool m_added = false;
    bool m_minimisedToTray = false;
    std::vector<QIcon> m_frames;
    int m_index = 0;
    QTimer m_timer;
};

} // namespace tarnwick::app
