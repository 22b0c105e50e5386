#pragma once
// The connection of an accepted peer without transport, for the fuzz targets: what it would send is
// dropped, and closing it does nothing.
#include "net/connect/IoConnect.h"

class QuietConnect : public IoConnect {
public:
    explicit QuietConnect(Io* element) {
        m_io = element;
        m_drivertype = KIND_TCP_ACCEPTED;
        m_accepted = 1;
        m_active = STATE_CONNECTED;
    }
    int send(const char*, int len, IPADDRESS*) override { return len; }
    int close() override { return 0; }
};
