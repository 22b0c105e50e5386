#include "render/pictures/PictureLoader.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "core/files/File.h"
#include "core/system/System.h"
#include "core/system/Thread.h"
#include "platform/dynlib.h"
#include "platform/paths.h"
#include "render/graphics/Graphics.h"
#include "render/pictures/AniGraph.h"
#include "render/pictures/BitmapReaders.h"
#include "render/pictures/FullJpegLibrary.h"
#include "render/pictures/GifDecoder.h"
#include "render/pictures/JpegDecoder.h"
#include "render/pictures/PeResources.h"
#include "render/surfaces/SurfaceWriters.h"

namespace pictures {

namespace {

struct FullJpegLibrary {
    std::once_flag tried;
    LoadJpegFunction load = nullptr;
    SaveJpegFunction save = nullptr;
};
FullJpegLibrary& fullJpeg() {
    static FullJpegLibrary library;
    return library;
}

// Our own decoder runs one decode at a time, as the readers always have; a second thread waits.
std::atomic_flag jpegBusy = ATOMIC_FLAG_INIT;

struct FileBytes {
    File file{0};
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    bool load(const char* name) {
        char* content = file.load(name, "rb");
        if (!content) return false;
        data = reinterpret_cast<const std::uint8_t*>(content);
        size = static_cast<std::size_t>(std::max(file.size(), 0));
        return true;
    }
};

void printRefusal(const char* fileName, const std::string& reason) {
    System::Print("picture [%s] refused: %s\r\n", fileName, reason.c_str());
}

PictureRead fromDecoded(Decoded decoded, const char* fileName) {
    PictureRead read;
    if (!decoded.ok()) {
        printRefusal(fileName, decoded.error);
        return read;
    }
    read.pixels = std::move(decoded.pixels);
    read.width = decoded.width;
    read.height = decoded.height;
    return read;
}

PictureRead readJpeg(const char* fileName) {
    FileBytes bytes;
    if (!bytes.load(fileName)) {
        System::Print("!!!!!!!无法打开此JPG文件[%s]\r\n", fileName);
        return {};
    }
    if (System::isFullJpegCode() && bindFullJpegLibrary()) {
        PictureRead read;
        JpegAllocator allocator;
        int width = 0, height = 0;
        char* result = fullJpeg().load(reinterpret_cast<const char*>(bytes.data), static_cast<unsigned>(bytes.size), &width, &height, &allocator);
        if (result && sizeAllowed(width, height)) {
            read.pixels.reset(reinterpret_cast<std::uint16_t*>(result));
            read.width = width;
            read.height = height;
        } else {
            std::free(result);
        }
        return read;
    }
    while (jpegBusy.test_and_set(std::memory_order_acquire)) Thread::sysSleep(12);
    Decoded decoded = decodeJpeg(bytes.data, bytes.size);
    jpegBusy.clear(std::memory_order_release);
    if (!decoded.ok()) {
        switch (decoded.failure) {
        case Decoded::Failure::NoPixels: System::Print("!!!!!!!无法解开此JPG文件[%s]\r\n", fileName); break;
        case Decoded::Failure::NoMemory: System::Print("!!!!!!!!!load jpg NULL BUFr[%s]\r\n", fileName); break;
        case Decoded::Failure::Refused: System::Print("!!!!!!!!!load jpg err[%s]\r\n", fileName); break;
        }
        printRefusal(fileName, decoded.error);
        return {};
    }
    return fromDecoded(std::move(decoded), fileName);
}

PictureRead readGif(AniGraph& target, const char* fileName) {
    FileBytes bytes;
    if (!bytes.load(fileName)) {
        System::Print("!!!!!!!无法打开此GIF文件[%s]\r\n", fileName);
        return {};
    }
    DecodedGif gif = decodeGif(bytes.data, bytes.size);
    PictureRead read;
    if (!gif.ok()) {
        printRefusal(fileName, gif.error);
        return read;
    }
    read.width = gif.width;
    read.height = gif.height;
    if (gif.frames.size() == 1) {
        GifFrameImage& only = gif.frames.front();
        read.pixels = std::move(only.pixels);
        target.setDelay(static_cast<std::uint16_t>(std::min(only.delayMs, 0xFFFF)));
        if (only.key != -1) target.setKeyColor565(only.key);
        return read;
    }
    const int count = static_cast<int>(gif.frames.size());
    if (!target.initFrames(gif.width, gif.height, count)) {
        printRefusal(fileName, "no memory for the frame list");
        return {};
    }
    for (int i = 0; i < count; ++i) {
        GifFrameImage& frame = gif.frames[static_cast<std::size_t>(i)];
        target.setFramePixels(i, gif.width, gif.height, frame.key, frame.pixels.release());
        if (auto* surface = dynamic_cast<MemGraph*>(target.getFrame(i))) {
            surface->setDelay(static_cast<std::uint16_t>(std::min(frame.delayMs, 0xFFFF)));
        }
    }
    read.framesInstalled = true;
    return read;
}

PictureRead readBmp(const char* fileName) {
    FileBytes bytes;
    if (!bytes.load(fileName)) return {};
    return fromDecoded(decodeBmp(bytes.data, bytes.size), fileName);
}

PictureRead readIcon(const char* fileName) {
    const char* module = std::strstr(fileName, "::");
    if (module) {
        const std::string path(fileName, static_cast<std::size_t>(module - fileName));
        const char* comma = std::strchr(module + 2, ',');
        FileBytes bytes;
        if (!bytes.load(path.c_str())) return {};
        return fromDecoded(decodeResourceIcon(bytes.data, bytes.size, comma ? comma + 1 : nullptr), fileName);
    }
    const char* comma = std::strchr(fileName, ',');
    const std::string path = comma ? std::string(fileName, static_cast<std::size_t>(comma - fileName)) : std::string(fileName);
    FileBytes bytes;
    if (!bytes.load(path.c_str())) return {};
    return fromDecoded(decodeIconFile(bytes.data, bytes.size, comma ? comma + 1 : nullptr), fileName);
}

PictureRead readTga(const char* fileName) {
    File file;  // the cache keeps built-in and skin pictures a while
    char* content = file.load(fileName, "rb");
    if (!content) return {};
    DecodedTga tga = decodeTga(reinterpret_cast<const std::uint8_t*>(content), static_cast<std::size_t>(std::max(file.size(), 0)));
    PictureRead read;
    if (tga.refusedType >= 0) {
        System::Alert("load tga[%s] err 格式不对 %d", fileName, tga.refusedType);
        return read;
    }
    if (!tga.ok()) {
        if (tga.error.find("memory") != std::string::npos) System::Alert("load tga[%s] err m_pRGBAData=NULL", fileName);
        else printRefusal(fileName, tga.error);
        return read;
    }
    read.rgba = std::move(tga.rgba);
    read.width = tga.width;
    read.height = tga.height;
    return read;
}

int saveWithFullJpegLibrary(const char* path, const std::uint16_t* pixels, int width, int height) {
    if (!System::isFullJpegCode() || !bindFullJpegLibrary() || !fullJpeg().save) return 0;
    return fullJpeg().save(path, reinterpret_cast<const char*>(pixels), width, height);
}

}  // namespace

PictureType pictureTypeOf(const char* typeName) {
    if (!typeName) return PictureType::None;
    if (std::strstr(typeName, ".jpg") || std::strstr(typeName, ".JPG")) return PictureType::Jpeg;
    if (std::strstr(typeName, ".gif")) return PictureType::Gif;
    if (std::strstr(typeName, ".bmp")) return PictureType::Bmp;
    if (std::strstr(typeName, ".ico") || std::strstr(typeName, "::ico")) return PictureType::Icon;
    if (std::strstr(typeName, ".tga")) return PictureType::Tga;
    return PictureType::None;
}

PictureRead loadPictureByType(AniGraph& target, const char* fileName, const char* typeName) {
    if (!fileName) return {};
    switch (pictureTypeOf(typeName)) {
    case PictureType::Jpeg: return readJpeg(fileName);
    case PictureType::Gif: return readGif(target, fileName);
    case PictureType::Bmp: return readBmp(fileName);
    case PictureType::Icon: return readIcon(fileName);
    case PictureType::Tga: return readTga(fileName);
    case PictureType::None: break;
    }
    return {};
}

bool bindFullJpegLibrary() {
    FullJpegLibrary& library = fullJpeg();
    std::call_once(library.tried, [&] {
        const auto folder = platform::modulePath(reinterpret_cast<const void*>(&bindFullJpegLibrary)).parent_path();
        void* module = platform::loadLibrary(folder / "jpegdll.dll");
        if (!module) return;  // kept for the whole run once loaded
        library.load = reinterpret_cast<LoadJpegFunction>(platform::findSymbol(module, "LoadJpeg"));
        library.save = reinterpret_cast<SaveJpegFunction>(platform::findSymbol(module, "SaveJpeg"));
    });
    return library.load != nullptr;
}

void installPictureReaders() {
    Graphics::setPictureLoader([](const char* name) -> IGraph* {
        auto* picture = new AniGraph();
        if (!picture->load(name, nullptr)) {
            picture->release();
            return nullptr;
        }
        return picture;
    });
    setJpegWriter(&saveWithFullJpegLibrary);
}

}  // namespace pictures

int AniGraph::load(const char* name, const char* typeName) {
    freePixels();
    if (!name) return 0;
    if (!typeName) typeName = name;
    // The text after the first ';' is extra text no reader uses; the caller's text stays as it is.
    const char* semicolon = std::strchr(name, ';');
    const std::string fileName = semicolon ? std::string(name, static_cast<std::size_t>(semicolon - name)) : std::string(name);
    pictures::PictureRead read = pictures::loadPictureByType(*this, fileName.c_str(), typeName);
    if (!read.rgba.empty()) {
        const bool ok = setPixels32(reinterpret_cast<const std::uint8_t*>(read.rgba.data()), read.width, read.height,
                                    read.width, 0xF81F, true, -1, 0);
        if (ok) setName(fileName.c_str());
        return ok ? 1 : 0;
    }
    if (!read.framesInstalled && !read.pixels) return 0;
    if (read.pixels) {
        const int key = keyColor_;
        const std::uint16_t delay = delay_;
        takePixels(read.pixels.release(), read.width, read.height);
        keyColor_ = key;
        delay_ = delay;
    }
    setName(fileName.c_str());
    return width() > 0 ? 1 : 0;
}
