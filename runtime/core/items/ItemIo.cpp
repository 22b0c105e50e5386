#include "core/items/ItemIo.h"

#include <strings.h>

#include <cstring>
#include <string>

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
WebFile* (*ItemIo::loadWebFile)(Item*, const char*, int, int, const char*) = nullptr;

WebFile* ItemIo::download(const char* url, const char* tag, int a, int b, long) {
    if (!loadWebFile) {
        System::Print("download needs the web-file cache [%s]\n", url ? url : "");
        return nullptr;
    }
    return loadWebFile(self(), url, b, a, tag);
}

void ItemIo::OnDownload(WebFile*, const char* url, const char* localFile, int, int percent, const char* tag) {
    if (percent != 100 || !tag || std::strcmp(tag, "import") != 0 || !url || !localFile) return;
    if (strncasecmp(url, "http://", 7) == 0 || strncasecmp(url, "https://", 8) == 0) {
        // The web file's thread calls here: the fetched script runs on the user-interface thread.
        const std::string args = std::string(localFile) + "," + url;
        if (!ItemRuntime::addThreadFun || !ItemRuntime::addThreadFun(self(), "LOADHTTPED", args.c_str())) {
            System::Print("LOADHTTPED dropped [%s]\n", url);
        }
        return;
    }
    self()->import(localFile, 0);
}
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
