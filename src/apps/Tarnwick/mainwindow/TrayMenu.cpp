/*
 * Works out the notification-area menu from the configuration, the language's texts and the
 * window's state, and carries a chosen destination back into the configuration. BuildTrayMenu
 * fills the destination sub-menu with either one disabled placeholder or the station items, then
 * the prompt and rules choices; the fixed items follow. A station's command is kCmdFirstStation
 * plus its index in the station list, and ApplyDestinationCommand subtracts it again to find the
 * station.
 */
#include "mainwindow/TrayMenu.h"

#include "Config/CTarnwickConfiguration.h"
#include "Language/TarnwickLanguage.h"

namespace tarnwick::app {

namespace {

TrayMenuItem Item(int command, const QString& text, bool enabled = true)
{
    TrayMenuItem item;
    item.command = command;
    item.text = text;
    item.enabled = enabled;
    return item;
}

// A default item has command 0, which marks a separator.
TrayMenuItem Separator()
{
    return TrayMenuItem{};
}

} // namespace

TrayMenuContent BuildTrayMenu(const CTarnwickConfiguration& configuration, const CTarnwickLanguage& language,
                              const TrayMenuState& state)
{
    auto text = [&](const char* key) { return language.GetText(QString::fromLatin1(key)); };
    TrayMenuContent menu;
    menu.destinationTitle = text("tray_destination");
    const auto& stations = configuration.stationlist.GetStations();
    // The placeholders are chosen in this order: busy wins over an empty station list, which wins
    // over an undefined send mode.
    const bool busy = state.busyWorkers > 0 || state.optionsOpen;
    if (busy) {
        menu.destinations.push_back(Item(kCmdUnavailable, text("tray_notavailable"), false));
    } else if (stations.empty()) {
        menu.destinations.push_back(Item(kCmdUnavailable, text("tray_nostations"), false));
    } else if (configuration.sendmode == -1) {
        menu.destinations.push_back(Item(kCmdUnavailable, text("tray_notdefined"), false));
    } else {
        // With a single station there is nothing to choose between, so the station, prompt and
        // rules items are shown but disabled.
        const bool fewStations = stations.size() < 2;
        bool defaultChecked = false;
        // The command range holds 100 stations (2223 - 2124 + 1); with 150 stations only the first
        // 100 get an item.
        const int count = std::min<int>(static_cast<int>(stations.size()), kCmdLastStation - kCmdFirstStation + 1);
        for (int index = 0; index < count; ++index) {
            const DcmStation& station = stations[index];
            if (!station.IsStorageScp())
                continue; // its index stays used
            // The station at index 3 gets command 2127.
            TrayMenuItem item = Item(kCmdFirstStation + index, station.GetAlias());
            item.checkable = true;
            if (configuration.sendmode == 0) {
                item.enabled = !fewStations;
                // Only the first station whose alias equals the default destination is checked,
                // even when aliases repeat.
                if (!defaultChecked && station.GetAlias() == configuration.defaultdestination) {
                    item.checked = true;
                    defaultChecked = true;
                }
            }
            menu.destinations.push_back(item);
        }
        menu.destinations.push_back(Separator());
        TrayMenuItem prompt = Item(kCmdPromptDestination, text("tray_promptdestination"), !fewStations);
        prompt.checkable = true;
        prompt.checked = configuration.sendmode == 1;
        menu.destinations.push_back(prompt);
        menu.destinations.push_back(Separator());
        TrayMenuItem rules = Item(kCmdUseRules, text("tray_userules"),
                                  !fewStations && !configuration.rulelist.GetRules().empty());
        rules.checkable = true;
        rules.checked = configuration.sendmode == 2;
        menu.destinations.push_back(rules);
    }

    // Unlike the destination sub-menu, an open About window also disables these items; Show stays
    // enabled.
    const bool blocked = state.optionsOpen || state.aboutOpen || state.busyWorkers > 0;
    menu.items.push_back(Separator());
    menu.items.push_back(Item(kCmdOptions, text("tray_option"), !blocked));
    menu.items.push_back(Item(kCmdShow, text(state.windowShown ? "tray_hide" : "tray_show")));
    menu.items.push_back(Separator());
    menu.items.push_back(Item(kCmdAbout, text("tray_about"), !blocked));
    menu.items.push_back(Item(kCmdHelp, text("tray_help"), !blocked));
    menu.items.push_back(Separator());
    menu.items.push_back(Item(kCmdExit, text("tray_exit"), !blocked));
    return menu;
}

bool ApplyDestinationCommand(CTarnwickConfiguration& configuration, int command)
{
    if (command == kCmdPromptDestination) {
        configuration.sendmode = 1;
        return true;
    }
    if (command == kCmdUseRules) {
        configuration.sendmode = 2;
        return true;
    }
    if (command < kCmdFirstStation || command > kCmdLastStation)
        return false;
    const size_t index = static_cast<size_t>(command - kCmdFirstStation);
    const auto& stations = configuration.stationlist.GetStations();
    // A command from a menu built before the list shrank can name a station that is gone; the
    // configuration is then left unchanged.
    if (index >= stations.size())
        return false;
    configuration.sendmode = 0;
    configuration.defaultdestination = stations[index].GetAlias();
    return true;
}

} // namespace tarnwick::app
