// The one sound and media manager of the process, made when the library loads; the main window's
// deletion shuts it down and clears g_SoundMgr.
#include "elements/sound/SoundMgr.h"

namespace {

struct Instance {
    Instance() { g_SoundMgr = &manager; }
    ~Instance() {
        if (g_SoundMgr == &manager) g_SoundMgr = nullptr;
    }
    SoundAndMediaManager manager;
};

Instance instance;

}  // namespace

