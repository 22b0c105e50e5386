// The library entry: registers the download list's classes, in their fixed order, when the loader
// attaches the library.
#include <new>

#include "Fetch.h"
#include "core/system/System.h"

namespace lessonfetch {
namespace {

void add(const char* name, Item* prototype) {
    if (prototype) System::addClass(name, static_cast<ItemBase*>(prototype));
}

__attribute__((constructor)) void attach() {
    add("DownItem", new (std::nothrow) DownItem());
    add("MyDownload", new (std::nothrow) MyDownload());
    add("DownloadManager", new (std::nothrow) DownloadManager());
    add("test", new (std::nothrow) KeyCloseProbe());
}

}  // namespace
}  // namespace lessonfetch
