#pragma once
// What the notification-area menu holds at a moment: decided from the configuration and the
// window's state without a widget, so tests read it as it is.
#include <QString>

#include <vector>

class CTarnwickConfiguration;
class CTarnwickLanguage;

namespace tarnwick::app {

// The menu's commands.
enum TrayCommand : int {
    kCmdUnavailable = 1024, // the disabled placeholder items
    kCmdOptions = 2024,
    kCmdShow = 2025,
    kCmdAbout = 2026,
    kCmdExit = 2027,
    kCmdPromptDestination = 2028,
    kCmdUseRules = 2029,
    kCmdHelp = 2030,
    kCmdFirstStation = 2124,
    kCmdLastStation = 2223,
    kCmdResetCounter = 2344, // the counter menu
};

struct TrayMenuItem {
    int command = 0; // 0: a separator
    QString text;
    bool enabled = true;
    bool checkable = false;
    bool checked = false;
};

struct TrayMenuState {
    int busyWorkers = 0;
    bool optionsOpen = false;
    bool aboutOpen = false;
    bool windowShown = false; // "Show" reads "Hide" then
};

struct TrayMenuContent {
    QString destinationTitle;
    std::vector<TrayMenuItem> destinations; // the sub-menu
    std::vector<TrayMenuItem> items;        // after the sub-menu
};

TrayMenuContent BuildTrayMenu(const CTarnwickConfiguration& configuration, const CTarnwickLanguage& language,
                              const TrayMenuState& state);

// Carries out a destination command on the configuration (send mode, default destination);
// false when the command is none of them or names no configured station.
bool ApplyDestinationCommand(CTarnwickConfiguration& configuration, int command);

} // namespace tarnwick::app
