// The process-wide cache of pictures loaded from files. The user-interface thread and the picture
// loader thread both read and fill it, so every access takes its lock; a load runs under the lock so
// that one name is never loaded twice.
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "core/system/System.h"
#include "render/graphics/Graphics.h"
#include "render/graphics/RepaintGrid.h"

namespace {

struct PictureCache {
    std::recursive_mutex lock;
    std::map<std::string, Graphics*> pictures;
    Graphics::PictureLoader loader;
};

PictureCache& cache() {
    static PictureCache instance;
    return instance;
}

}  // namespace

void Graphics::setPictureLoader(PictureLoader loader) {
    std::lock_guard guard(cache().lock);
    cache().loader = std::move(loader);
}

Graphics::Graphics(const char* fileName) {
    creationTime_ = static_cast<std::uint32_t>(System::currentTimeMillis());
    if (!fileName) {
        System::Print("Graphics::Graphics fname=null");
    } else {
        const std::size_t length = std::strlen(fileName);
        fileName_ = std::make_unique<char[]>(length + 1);
        std::memcpy(fileName_.get(), fileName, length + 1);
        PictureLoader loader;
        {
            std::lock_guard guard(cache().lock);
            loader = cache().loader;
        }
        if (loader) surface_ = loader(fileName);
    }
    getParam(nullptr);
}

void Graphics::forgetCachedPicture(Graphics* picture) {
    if (!picture->fileName_) return;
    std::lock_guard guard(cache().lock);
    auto found = cache().pictures.find(picture->fileName_.get());
    if (found != cache().pictures.end() && found->second == picture) cache().pictures.erase(found);
}

Graphics* Graphics::getImagesInMem(const char* name) {
    if (!name) return nullptr;
    std::lock_guard guard(cache().lock);
    auto found = cache().pictures.find(name);
    return found == cache().pictures.end() ? nullptr : found->second;
}

Graphics* Graphics::createImage(const char* name) {
    if (!name) return nullptr;
    std::lock_guard guard(cache().lock);
    auto found = cache().pictures.find(name);
    if (found != cache().pictures.end()) return found->second;
    auto* picture = new Graphics(name);
    if (picture->getWidth() == 0 && picture->getHeight() == 0) {
        System::Print("无法载入此文件[%s]\n", name);
        delete picture;
        return nullptr;
    }
    cache().pictures.emplace(name, picture);
    return picture;
}

void Graphics::releaseAllImages() {
    std::map<std::string, Graphics*> pictures;
    {
        std::lock_guard guard(cache().lock);
        pictures.swap(cache().pictures);
    }
    for (auto& [name, picture] : pictures) delete picture;
}
