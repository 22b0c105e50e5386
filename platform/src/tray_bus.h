#pragma once
// The notification area of a desktop that has a status-notifier host on the session bus: each icon is a
// StatusNotifierItem on a connection of its own, registered with the watcher; changes are its signals,
// the icon's removal closes its connection. The balloon is a notification of the desktop's notification
// service; the host's clicks and the service's signals about the balloon come back as the icon's callback
// message. Used only when the session bus is named in the environment and a watcher owns its name.
#include "platform/tray.h"

namespace platform::traybus {

void apply(DWORD message, const NotifyIconData& shown);

}  // namespace platform::traybus
