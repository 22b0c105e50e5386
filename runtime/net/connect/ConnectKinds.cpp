#include "net/connect/IoConnect.h"
#include "net/connect/TcpClientConnect.h"

void IoConnect::registerKinds() {
    REG(KIND_TCP_CLIENT, new TcpClientConnect());
}
