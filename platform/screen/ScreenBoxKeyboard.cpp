#include "platform/screen/ScreenBoxKeyboard.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "Pyx/PyxBasis/PyxWriteAll.h"

namespace velmora::platform {

namespace {

xcb_atom_t Atom(xcb_connection_t* connection, std::string_view name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.data()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return atom;
}

// The text of a window's property `name` (any type), empty when it has none.
std::string Property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name) {
    if (name == XCB_ATOM_NONE) return {};
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
    std::string text;
    if (reply && reply->format == 8)
        text.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                    static_cast<std::size_t>(xcb_get_property_value_length(reply)));
    std::free(reply);
    return text;
}

}  // namespace

struct ScreenBoxKeyboard::Watcher {
    std::string title;
    xcb_connection_t* connection = nullptr;
    xcb_atom_t netName = XCB_ATOM_NONE;
    std::vector<xcb_window_t> before;  // the top-level windows when the watch began
    int stop[2] = {-1, -1};
    int parked[2] = {-1, -1};  // the thread says here, once, that it waits in poll (or has ended)
    bool saidParked = false;
    std::thread thread;

    // Whether `window`, new since the watch began, is the box.
    bool IsTheBox(xcb_window_t window) const {
        if (std::find(before.begin(), before.end(), window) != before.end()) return false;
        return Property(connection, window, netName) == title || Property(connection, window, XCB_ATOM_WM_NAME) == title;
    }

    void Watch() {
        WatchUntilTheBox();
        SayParked();
    }

    void SayParked() {
        if (saidParked) return;
        saidParked = true;
        // The pipe cannot be full: one byte is ever written.
        (void)Pyx::WriteAll(parked[1], std::string_view("\1", 1));
    }

    void WatchUntilTheBox() {
        const int fd = xcb_get_file_descriptor(connection);
        for (;;) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
                const bool mapped = (event->response_type & 0x7F) == XCB_MAP_NOTIFY;
                const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event);
                const xcb_window_t window = mapped && !map->override_redirect ? map->window : XCB_WINDOW_NONE;
                std::free(event);
                if (window == XCB_WINDOW_NONE || !IsTheBox(window)) continue;
                // A box that closed meanwhile answers with an error, which is the box's end.
                std::free(xcb_request_check(
                    connection, xcb_set_input_focus_checked(connection, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME)));
                return;
            }
            if (xcb_connection_has_error(connection)) return;
            SayParked();
            pollfd fds[2] = {{fd, POLLIN, 0}, {stop[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents != 0) return;
        }
    }

    ~Watcher() {
        if (thread.joinable()) {
            // The pipe cannot be full: one byte is ever written.
            (void)Pyx::WriteAll(stop[1], std::string_view("\1", 1));
            thread.join();
        }
        for (int end : {stop[0], stop[1], parked[0], parked[1]})
            if (end >= 0) close(end);
        if (connection) xcb_disconnect(connection);
    }
};

ScreenBoxKeyboard::ScreenBoxKeyboard(std::string title) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return;
    auto watcher = std::make_unique<Watcher>();
    watcher->title = std::move(title);
    int screenNumber = 0;
    watcher->connection = xcb_connect(display, &screenNumber);
    if (xcb_connection_has_error(watcher->connection)) return;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(watcher->connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0) return;
    const xcb_window_t root = screens.data->root;
    watcher->netName = Atom(watcher->connection, "_NET_WM_NAME");
    // Windows mapped from now on are told; those already there are listed after that, so
    // that none falls between the two.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(watcher->connection, root, XCB_CW_EVENT_MASK, &mask);
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(watcher->connection, xcb_query_tree(watcher->connection, root), nullptr);
    if (tree == nullptr) return;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    watcher->before.assign(children, children + xcb_query_tree_children_length(tree));
    std::free(tree);
    if (pipe2(watcher->stop, O_CLOEXEC) != 0 || pipe2(watcher->parked, O_CLOEXEC) != 0) return;
    Watcher* w = watcher.get();
    watcher->thread = std::thread([w] { w->Watch(); });
    // The box is shown from a process forked off this one. A thread caught inside the memory
    // allocator at that moment (as a thread just started is) leaves the allocator's lock held
    // in the forked process for good where the allocator does not prepare for a fork (the
    // sanitizers' does not), and the box hangs before it draws. So the box is asked for only
    // once the thread waits in poll.
    char said = 0;
    while (read(watcher->parked[0], &said, 1) < 0 && errno == EINTR) {
    }
    watcher_ = std::move(watcher);
}

ScreenBoxKeyboard::~ScreenBoxKeyboard() = default;

}  // namespace velmora::platform
