#include "core/items/ItemIo.h"

#include "core/items/Item.h"
#include "core/system/System.h"

ItemIo::ItemIo(const ItemIo& other) : Item2D(other), shareFlags_(other.shareFlags_) {
    setIo(other.connection_);
}

ItemIo& ItemIo::operator=(const ItemIo& other) {
    if (this != &other) {
        Item2D::operator=(other);
        shareFlags_ = other.shareFlags_;
        setIo(other.connection_);
    }
    return *this;
}

ItemIo::~ItemIo() { setIo(nullptr); }

bool ItemIo::isConnected() { return false; }
void ItemIo::send(const char*, int, IPADDRESS*) {}
bool ItemIo::getShare(String&) { return false; }
bool ItemIo::getSelfShare(String&) { return false; }
void ItemIo::delshare() {}
bool ItemIo::willDelInClient() { return false; }
void ItemIo::getDelMsg(String&) {}
Item* ItemIo::getIo() { return connection_; }
void ItemIo::OnDownload(WebFile*, const char*, const char*, int, int, const char*) {}
std::intptr_t ItemIo::netFun(int, const char*, IOMSG&) { return FUN_NOT_HANDLED; }

void ItemIo::setIo(Item* connection) {
    if (connection == connection_) {
        return;
    }
    if (connection) {
        connection->lock();
    }
    if (connection_) {
        connection_->unlock();
    }
    connection_ = connection;
}

void ItemIo::updateIo(std::uint32_t) {}

void ItemIo::tos(const char* function, const char*, int) {
    System::Print("tos [%s]: no connection\n", function ? function : "");
}

void ItemIo::tos_new(const char* a, const char*, const char*, const char*, int) {
    System::Print("tos_new [%s]: no connection\n", a ? a : "");
}
