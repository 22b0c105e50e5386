#include "net/connect/IoConnect.h"
#include "net/connect/IocpServer.h"
#include "net/connect/TcpClientConnect.h"
#include "net/connect/UdpsConnect.h"

void IoConnect::registerKinds() {
    REG(KIND_UDP_CLIENT, new UdpsConnect());
    REG(KIND_UDP_SERVER, new UdpsServerConnect());
    REG(KIND_TCP_CLIENT, new TcpClientConnect());
    REG(KIND_TCP_SERVER, new IOCP_tcpS());
    REG(KIND_TCP_ACCEPTED, new IOCP_tcpC());
}
