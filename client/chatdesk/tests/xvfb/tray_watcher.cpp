// The desktop's side of the notification area for the display tests, on the session bus the test
// starts: owns the status-notifier watcher's name, prints "ready" once it does and then the bus name of
// each icon that registers, one a line, so that the test can act on the icon as a desktop's tray does
// (busctl call NAME /StatusNotifierItem org.kde.StatusNotifierItem ContextMenu ii X Y). Ends on SIGTERM.
#include <systemd/sd-bus.h>

#include <csignal>
#include <cstdio>

namespace {

volatile std::sig_atomic_t stopping = 0;

void onSignal(int) { stopping = 1; }

int onRegister(sd_bus_message* m, void*, sd_bus_error*) {
    const char* service = nullptr;
    if (sd_bus_message_read(m, "s", &service) >= 0 && service) {
        std::printf("%s\n", service);
        std::fflush(stdout);
    }
    return sd_bus_reply_method_return(m, "");
}

const sd_bus_vtable kWatcherTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", onRegister, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

}  // namespace

int main() {
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    sd_bus* bus = nullptr;
    sd_bus_slot* object = nullptr;
    if (sd_bus_open_user(&bus) < 0) {
        std::fprintf(stderr, "tray_watcher: no session bus\n");
        return 1;
    }
    if (sd_bus_add_object_vtable(bus, &object, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                 kWatcherTable, nullptr) < 0 ||
        sd_bus_request_name(bus, "org.kde.StatusNotifierWatcher", 0) < 0) {
        std::fprintf(stderr, "tray_watcher: the watcher's name is taken\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    while (!stopping) {
        while (sd_bus_process(bus, nullptr) > 0) {
        }
        sd_bus_wait(bus, 100000);
    }
    sd_bus_slot_unref(object);
    sd_bus_flush_close_unref(bus);
    return 0;
}
