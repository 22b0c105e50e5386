#pragma once
// Map25dLayer lays tiles of a class library out in a staggered grid; Computing keeps a pool of client
// connections and a queue of computing requests and picks the least loaded client; ClineComputing is
// the answering side, which computes a request and sends the result back as a "!COMPUTING" call.
#include <cstdint>
#include <string>
#include <vector>

#include "core/items/ElementIdentity.h"
#include "core/items/Item.h"

class Io;

class QEL2_API Map25dLayer : public Item {
public:
    QEL_ELEMENT(Item)
    void update() override;

    void initMap(int lib, int width, int height);
    // Column col sits col * width / 2 across; odd columns are raised by half a tile.
    void addImg(const char* className, int col, int row);
    // The names, separated by ',', in the columns col, col + 1, ...
    void addImgs(int col, int row, const char* names);

private:
    int m_imgWidth = 0;
    int m_imgHeight = 0;
    int m_lib = 0;
};

struct CLIENT_COMPUTING {
    Io* io = nullptr;
    std::uint64_t time = 0;
};

struct ComputingTask {
    std::string text1;
    std::string text2;
    std::vector<char> data;
    std::uint64_t time = 0;
    Item* requester = nullptr;
    int id = 0;
};

class QEL2_API Computing : public Item {
public:
    Computing() = default;
    Computing(const Computing& other) : Item(other) {}
    ~Computing() override;
    QEL_ELEMENT_IDENTITY()
    void update() override;
    // A result of a request; a subclass takes it here.
    virtual void acceptComputing(long id, void* data, int len);

    void addClien(Io* io);
    // The pool entry of least cost: (ms since its last request when at most 2000, else 0) + 10 * ping.
    CLIENT_COMPUTING* getComputIo();
    void willComputing(Item* requester, const char* text1, const char* text2, void* data, int len, int id);
    const std::vector<CLIENT_COMPUTING>& clients() const { return m_clients; }
    const std::vector<ComputingTask>& tasks() const { return m_tasks; }

private:
    std::vector<CLIENT_COMPUTING> m_clients;
    std::vector<ComputingTask> m_tasks;
};

class QEL2_API ClineComputing : public Item {
public:
    QEL_ELEMENT_IDENTITY()
    // A request: i32 id, then a name, ',' and the data bytes. 0 when it is not whole.
    int acceptComputingAsk(Io* io, const char* msg, int len);
    // "JIA" answers 2; a subclass computes other names.
    virtual int computing(Io* io, long id, const char* name, void* data, int len);
    void returnComputing(Io* io, long id, void* data, int len);
};

// Registers "Map25dLayer" and "Computing".
QEL2_API void registerComputingClasses();
