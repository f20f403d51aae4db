// A notification area of the tests' own on an X display: it owns the system-tray selection,
// embeds the icons that ask to dock and plays the user's hand on them. Reads commands on its
// standard input and answers on its standard output, one line each:
//   (start)          "ready" once it owns the selection
//   (an icon docks)  "docked"
//   (the main window "Tarnwick" is shown)  "window"
//   "menu-last"      right click on the icon, then a left click on the last item of the menu
//                    that opens; "clicked" once done, "no-menu" when none opened in time
#include <xcb/xcb.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

xcb_connection_t* g_connection = nullptr;
xcb_screen_t* g_screen = nullptr;
xcb_window_t g_host = XCB_NONE;
xcb_window_t g_icon = XCB_NONE;
xcb_atom_t g_opcode = XCB_NONE;
xcb_timestamp_t g_time = 1;
constexpr int kHostX = 600;
constexpr int kHostY = 700;

xcb_atom_t Atom(const char* name)
{
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(g_connection, xcb_intern_atom(g_connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
                              nullptr),
        &std::free);
    return reply ? reply->atom : XCB_NONE;
}

void Say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// A button press or release as the server would send it to window, at x, y inside it.
void SendButton(xcb_window_t window, bool press, xcb_button_t button, int x, int y, int rootX, int rootY)
{
    xcb_button_press_event_t event{};
    event.response_type = press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE;
    event.detail = button;
    event.time = ++g_time;
    event.root = g_screen->root;
    event.event = window;
    event.child = XCB_NONE;
    event.root_x = static_cast<int16_t>(rootX);
    event.root_y = static_cast<int16_t>(rootY);
    event.event_x = static_cast<int16_t>(x);
    event.event_y = static_cast<int16_t>(y);
    event.state = press ? 0 : static_cast<uint16_t>(XCB_BUTTON_MASK_1 << (button - 1));
    event.same_screen = 1;
    xcb_send_event(g_connection, 0, window, press ? XCB_EVENT_MASK_BUTTON_PRESS : XCB_EVENT_MASK_BUTTON_RELEASE,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(g_connection);
}

void HandleEvent(xcb_generic_event_t* event, xcb_window_t* mappedPopup)
{
    switch (event->response_type & ~0x80) {
    case XCB_CLIENT_MESSAGE: {
        auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
        // SYSTEM_TRAY_REQUEST_DOCK: the icon's window becomes a child of the area.
        if (message->type == g_opcode && message->data.data32[1] == 0 && g_icon == XCB_NONE) {
            g_icon = message->data.data32[2];
            xcb_reparent_window(g_connection, g_icon, g_host, 0, 0);
            const uint32_t size[] = {24, 24};
            xcb_configure_window(g_connection, g_icon, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
            xcb_map_window(g_connection, g_icon);
            xcb_flush(g_connection);
            Say("docked");
        }
        break;
    }
    case XCB_MAP_NOTIFY: {
        auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
        if (map->override_redirect) {
            if (mappedPopup)
                *mappedPopup = map->window;
            break;
        }
        // The program's main window, by its title, once it is shown.
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> name(
            xcb_get_property_reply(g_connection,
                                   xcb_get_property(g_connection, 0, map->window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 64),
                                   nullptr),
            &std::free);
        if (name && std::string(static_cast<const char*>(xcb_get_property_value(name.get())),
                                static_cast<size_t>(xcb_get_property_value_length(name.get()))) == "Tarnwick")
            Say("window");
        break;
    }
    default:
        break;
    }
}

void ClickLastMenuItem()
{
    if (g_icon == XCB_NONE) {
        Say("no-menu");
        return;
    }
    // The pointer over the icon, as a hand puts it there; the menu opens where it is.
    const int iconX = kHostX + 12;
    const int iconY = kHostY + 12;
    xcb_warp_pointer(g_connection, XCB_NONE, g_screen->root, 0, 0, 0, 0, static_cast<int16_t>(iconX),
                     static_cast<int16_t>(iconY));
    SendButton(g_icon, true, 3, 12, 12, iconX, iconY);
    xcb_window_t popup = XCB_NONE;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (popup == XCB_NONE && std::chrono::steady_clock::now() < deadline) {
        pollfd fd{xcb_get_file_descriptor(g_connection), POLLIN, 0};
        ::poll(&fd, 1, 100);
        while (xcb_generic_event_t* event = xcb_poll_for_event(g_connection)) {
            HandleEvent(event, &popup);
            std::free(event);
        }
    }
    if (popup == XCB_NONE) {
        Say("no-menu");
        return;
    }
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(g_connection, xcb_get_geometry(g_connection, popup), nullptr), &std::free);
    if (!geometry) {
        Say("no-menu");
        return;
    }
    // The last item lies just above the menu's lower edge.
    const int x = geometry->width / 2;
    const int y = geometry->height - 10;
    const int rootX = geometry->x + x;
    const int rootY = geometry->y + y;
    xcb_warp_pointer(g_connection, XCB_NONE, g_screen->root, 0, 0, 0, 0, static_cast<int16_t>(rootX),
                     static_cast<int16_t>(rootY));
    SendButton(popup, true, 1, x, y, rootX, rootY);
    SendButton(popup, false, 1, x, y, rootX, rootY);
    Say("clicked");
}

} // namespace

int main()
{
    int screenNumber = 0;
    g_connection = xcb_connect(nullptr, &screenNumber);
    if (!g_connection || xcb_connection_has_error(g_connection)) {
        Say("no-display");
        return 1;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(g_connection));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    g_screen = screens.data;

    const uint32_t rootEvents[] = {XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
    xcb_change_window_attributes(g_connection, g_screen->root, XCB_CW_EVENT_MASK, rootEvents);
    g_host = xcb_generate_id(g_connection);
    const uint32_t values[] = {g_screen->white_pixel, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
    xcb_create_window(g_connection, XCB_COPY_FROM_PARENT, g_host, g_screen->root, kHostX, kHostY, 120, 24, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, g_screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    xcb_map_window(g_connection, g_host);

    const std::string selectionName = "_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber);
    const xcb_atom_t selection = Atom(selectionName.c_str());
    g_opcode = Atom("_NET_SYSTEM_TRAY_OPCODE");
    const xcb_atom_t manager = Atom("MANAGER");
    xcb_set_selection_owner(g_connection, g_host, selection, XCB_CURRENT_TIME);
    // Clients that started before the area learn of it by this broadcast.
    xcb_client_message_event_t announce{};
    announce.response_type = XCB_CLIENT_MESSAGE;
    announce.format = 32;
    announce.window = g_screen->root;
    announce.type = manager;
    announce.data.data32[0] = XCB_CURRENT_TIME;
    announce.data.data32[1] = selection;
    announce.data.data32[2] = g_host;
    xcb_send_event(g_connection, 0, g_screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&announce));
    xcb_flush(g_connection);
    Say("ready");

    std::string command;
    for (;;) {
        pollfd fds[2] = {{xcb_get_file_descriptor(g_connection), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        ::poll(fds, 2, 100);
        if (xcb_connection_has_error(g_connection))
            return 0;
        while (xcb_generic_event_t* event = xcb_poll_for_event(g_connection)) {
            HandleEvent(event, nullptr);
            std::free(event);
        }
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char buffer[256];
            const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (got <= 0)
                return 0;
            command.append(buffer, static_cast<size_t>(got));
            for (size_t end; (end = command.find('\n')) != std::string::npos; command.erase(0, end + 1)) {
                if (command.compare(0, end, "menu-last") == 0)
                    ClickLastMenuItem();
            }
        }
    }
}
