/*
 * Places tiles on a map grid, pools client connections for computing work and answers computing
 * requests. A Computing element holds a lock on each pooled Io from addClien until its update
 * finds the Io destroyed or the element itself goes, and getComputIo chooses among the entries
 * that are left. On the answering side a message passes from acceptComputingAsk, which splits it,
 * to computing, which subclasses can extend, and the result leaves through returnComputing under
 * the same id. Map25dLayer stands apart: initMap sets the library and tile size that addImg then
 * uses.
 */
#include "net/netclasses/Computing.h"

#include <cstring>

#include "core/items/Param.h"
#include "core/system/String.h"
#include "core/system/System.h"
#include "net/connect/Io.h"

namespace {

std::uint64_t nowMs() { return static_cast<std::uint64_t>(System::currentTimeMillis()); }

}  // namespace

QEL_ELEMENT_DEFINE(Map25dLayer, Item, "Map25dLayer", "Map25dLayer")

void Map25dLayer::update() { Item::update(); }

// Both calls return 1 even when their arguments do not parse; the call then counts as handled but
// changes nothing. Other codes go on to Item.
std::intptr_t Map25dLayer::fun(int code, const char* args, Item* caller) {
    static const int initMapCode = System::hascord("initMap");
    static const int addImgsCode = System::hascord("addImgs");
    if (code == initMapCode) {
        PARAM values[3];
        if (args && Item::getParamByStr("ddd", args, values) == 3) {
            initMap(values[0].value, values[1].value, values[2].value);
        }
        return 1;
    }
    if (code == addImgsCode) {
        PARAM values[3];
        if (args && Item::getParamByStr("dds", args, values) == 3) {
            addImgs(values[0].value, values[1].value, values[2].text);
        }
        return 1;
    }
    return Item::fun(code, args, caller);
}

// Has to run before addImg: library and sizes start at 0, which would put each tile at position 0,
// 0.
void Map25dLayer::initMap(int lib, int width, int height) {
    m_lib = lib;
    m_imgWidth = width;
    m_imgHeight = height;
    System::Print("map25d int lib=%d img size=%d %d\n", lib, width, height);
}

void Map25dLayer::addImg(const char* className, int col, int row) {
    Item* tile = NEW(m_lib, className, true);
    if (!tile) {
        return;
    }
    const int x = (m_imgWidth * col) / 2;
    // With tiles of 100 x 50, column 3 in row 2 gives x = 300 / 2 = 150 and y = 100 - 50 / 2 = 75.
    const int y = m_imgHeight * row - ((col % 2) * m_imgHeight) / 2;
    tile->setPos(x, y);
}

void Map25dLayer::addImgs(int col, int row, const char* names) {
    std::vector<std::string> list;
    StringMethod::split(names ? names : "", ',', list);
    for (std::size_t i = 0; i < list.size(); ++i) {
        // An empty entry places nothing but still uses up its column: a, empty, b from column 4
        // puts a in 4 and b in 6.
        if (!list[i].empty()) {
            addImg(list[i].c_str(), col + static_cast<int>(i), row);
        }
    }
}

// Releases the locks taken in addClien. The copy constructor leaves the pool empty, so a copy
// never unlocks an Io it did not lock.
Computing::~Computing() {
    for (CLIENT_COMPUTING& entry : m_clients) {
        if (entry.io) {
            entry.io->unlock();
            entry.io = nullptr;
        }
    }
}

QEL_ELEMENT_DEFINE(Computing, Item, "Computing", "Computing")

void Computing::acceptComputing(long, void*, int) {}

void Computing::addClien(Io* io) {
    if (!io) {
        return;
    }
    // The lock belongs to the entry, one for each. Adding the same Io twice makes two entries with
    // two locks.
    io->lock();
    for (CLIENT_COMPUTING& entry : m_clients) {
        if (!entry.io) {
            entry.io = io;
            entry.time = 0;
            return;
        }
    }
    m_clients.push_back({io, 0});
}

// An entry used 500 ms ago with ping 30 costs 500 + 300 = 800 and loses to an idle one with ping
// 60, at 600. On a tie the earlier entry stays. The result is null when no entry costs from 0 to
// 999999, and the pointer may dangle once addClien grows the vector.
CLIENT_COMPUTING* Computing::getComputIo() {
    CLIENT_COMPUTING* best = nullptr;
    std::int64_t bestCost = 1000000;
    const std::uint64_t now = nowMs();
    for (CLIENT_COMPUTING& entry : m_clients) {
        if (!entry.io) {
            continue;
        }
        std::int64_t cost = 0;
        if (entry.time != 0) {
            const auto since = static_cast<std::int64_t>(now - entry.time);
            cost = since <= 2000 ? since : 0;
        }
        cost += 10 * static_cast<std::int64_t>(entry.io->getPing());
        if (cost >= 0 && cost < bestCost) {
            bestCost = cost;
            best = &entry;
        }
    }
    return best;
}

// Texts and data are copied, so the caller may free its buffers; the requester is kept as a bare
// pointer.
void Computing::willComputing(Item* requester, const char* text1, const char* text2, void* data, int len, int id) {
    ComputingTask task;
    task.text1 = text1 ? text1 : "";
    task.text2 = text2 ? text2 : "";
    if (data && len > 0) {
        task.data.assign(static_cast<char*>(data), static_cast<char*>(data) + len);
    }
    task.requester = requester;
    task.id = id;
    m_tasks.push_back(std::move(task));
}

void Computing::update() {
    Item::update();
    for (CLIENT_COMPUTING& entry : m_clients) {
        if (entry.io && entry.io->isDestroyed()) {
            entry.io->unlock();
            // The slot is emptied and not erased, so addClien can use it again.
            entry.io = nullptr;
        }
    }
    const std::uint64_t now = nowMs();
    for (ComputingTask& task : m_tasks) {
        if (static_cast<std::int64_t>(now - task.time) > 1000 || task.time == 0) {
            if (!getComputIo()) {
                break;
            }
        }
    }
}

QEL_ELEMENT_DEFINE(ClineComputing, Item, "ClineComputing", "ClineComputing")

int ClineComputing::acceptComputingAsk(Io* io, const char* msg, int len) {
    if (!msg || len < 4) {
        return 0;
    }
    std::int32_t id = 0;
    std::memcpy(&id, msg, 4);
    PARAM values[2];
    if (Item::getParamByStr("sv", msg + 4, values, len - 4) < 2 || !values[0].text) {
        return 0;
    }
    const int nameLength = static_cast<int>(std::strlen(values[0].text));
    // Takes off the 4-byte id, the name and one separator: 14 bytes with the name "JIA" leave 14 -
    // 4 - 3 - 1 = 6 bytes of data.
    const int dataLength = len - 4 - nameLength - 1;
    if (dataLength < 0) {
        return 0;
    }
    return computing(io, id, values[0].text, values[1].text, dataLength);
}

int ClineComputing::computing(Io* io, long id, const char* name, void*, int) {
    if (name && std::strcmp(name, "JIA") == 0) {
        std::int32_t result = 2;
        returnComputing(io, id, &result, 4);
        return 1;
    }
    return 0;
}

void ClineComputing::returnComputing(Io*, long id, void* data, int len) {
    std::vector<char> message(static_cast<std::size_t>(len > 0 ? len : 0) + 4);
    // long has 4 or 8 bytes depending on the platform, so the id is narrowed to keep 4 bytes on
    // the wire.
    const auto wireId = static_cast<std::int32_t>(id);
    std::memcpy(message.data(), &wireId, 4);
    if (data && len > 0) {
        std::memcpy(message.data() + 4, data, static_cast<std::size_t>(len));
    }
    too("!COMPUTING", message.data(), static_cast<int>(message.size()), nullptr);
}

void registerComputingClasses() {
    System::addClass("Map25dLayer", new Map25dLayer());
    System::addClass("Computing", new Computing());
}
