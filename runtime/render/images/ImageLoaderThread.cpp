// The background loader: image elements that ask to load by thread are queued when first painted; this
// thread decodes their pictures into the picture cache and marks them, and each element installs its
// picture (and runs "OnLoaded") on the user-interface thread at its next update.
#include <deque>
#include <mutex>
#include <string>

#include "core/system/System.h"
#include "core/system/Thread.h"
#include "render/graphics/Graphics.h"
#include "render/images/Images.h"

class ImageLoaderThread : public Thread {
public:
    void add(Images* element) {
        element->lock();  // kept in memory until the loader has handled it
        {
            std::lock_guard guard(mutex_);
            queue_.push_back({element, element->source_});
        }
        stopping_.store(false);
        start();  // no effect while the thread runs
    }

    void run() override {
        unsigned turns = 0;
        while (!System::SYSTEMWILLEXIT.load() && !stopping_.load()) {
            ++turns;
            Request request;
            {
                std::lock_guard guard(mutex_);
                if (turns % 10 == 0 || queue_.empty()) {
                    request.element = nullptr;
                } else {
                    request = std::move(queue_.front());
                    queue_.pop_front();
                }
            }
            if (!request.element) {
                sleep(12);
                continue;
            }
            const bool wasCached = Graphics::getImagesInMem(request.source.c_str()) != nullptr;
            // An element deleted while it waited is only unlocked.
            if (!request.element->isDestroyed()) {
                // A picture that cannot be read raises its box when the element installs it on the
                // user-interface thread (the cache keeps no failure): none here, where a box would
                // hold the picture cache's lock until a person answered it.
                System::QuietAlerts quiet;
                Graphics::createImage(request.source.c_str());
                request.element->decoded_.store(true);
            }
            request.element->unlock();
            if (!wasCached) sleep(20);
        }
    }

    // Ends the loop and waits (bounded) for the thread; queued elements are unlocked untouched.
    void stopAndWait() {
        stopping_.store(true);
        for (int i = 0; i < 500 && IsRuning(); ++i) sysSleep(2);
        std::lock_guard guard(mutex_);
        for (Request& r : queue_) r.element->unlock();
        queue_.clear();
    }

private:
    struct Request {
        Images* element = nullptr;
        std::string source;
    };
    std::mutex mutex_;
    std::deque<Request> queue_;
    std::atomic<bool> stopping_{false};
};

namespace {
// Lives for the whole process: a thread may still run when static objects are destroyed.
ImageLoaderThread& loader() {
    static auto* thread = new ImageLoaderThread();
    return *thread;
}
}  // namespace

void queueForLoader(Images* element) { loader().add(element); }

void Images::stopLoaderThread() { loader().stopAndWait(); }
