#pragma once
// Images: the element that shows one picture ("images", "img"), its frames animated at a fixed speed or
// by the delays stored in a GIF, and the process-wide loader thread that decodes pictures for elements
// that ask to load in the background.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "core/items/ElementIdentity.h"
#include "core/items/Item.h"

class QEL2_API Images : public Item {
public:
    Images();
    Images(const Images& other);
    Images& operator=(const Images& other);
    ~Images() override;

    QEL_ELEMENT(Item)
    void update() override;
    void OnCreated() override;
    void setSrc(const char* name) override;
    char* getSrc() override;
    void paint(Graphics* target) override;
    void OnDownload(WebFile* file, const char* url, const char* localFile, int state, int percent,
                    const char* tag) override;
    // Called when the loop limit is reached, before the script's "OnAniLoopsEnd"; for derived classes.
    virtual void OnAniLoopsEnd();

    int getAniIndex() const { return frameIndex_; }
    int getFrameDelay() const { return frameDelay_; }
    void setLoadByThread(bool on) { setFlag(kLoadByThread, on); }
    void setPlayByGifDefine() { setFlag(kPlayByGifDefine, true); }
    void resetSize(bool on) { setFlag(kResetSize, on); }
    void clearBlurmode() { borderChannel_ = -1; }
    bool hasBlueborder() const { return borderChannel_ >= 0; }
    void setAnispeed(float framesPerSecond);
    void startAni();
    void setAniloops(int loops);
    void setAniIndex(int index);
    void setSrcByThread(const char* name);
    void blueborder(char channel);
    // Starts loading the source: local files complete at once through OnDownload, names of the web once
    // the web-file cache has them.
    void __startload();
    // True while the element waits for the loader thread.
    bool isQueued() const { return (flags_.load() & kQueued) != 0; }
    bool loadFailed() const { return (flags_.load() & kNoPicture) != 0; }

    // The loader thread, started with the first element it is given; stopped and joined at exit.
    static void stopLoaderThread();

    static constexpr std::uint8_t kLoadByThread = 1, kPlayByGifDefine = 2, kQueued = 4, kNoPicture = 8,
                                  kResetSize = 16;

private:
    friend class ImageLoaderThread;
    void setFlag(std::uint8_t bit, bool on);
    std::uint32_t now();

    std::string source_;
    int frameIndex_ = 0;
    int frameDelay_ = -1;
    int loopLimit_ = 0;
    int loopsDone_ = 0;
    std::uint32_t startTime_ = 0;
    int expectedSize_ = -1;
    int reserved_ = 0;
    std::int8_t borderChannel_ = 0;
    std::atomic<std::uint8_t> flags_{0};
    // Set by the loader thread once the picture is in the cache; the next update installs it on the
    // user-interface thread.
    std::atomic<bool> decoded_{false};
    // The local copy of a picture of the web, handed over by the web file's thread.
    std::mutex fetchedMutex_;
    std::string fetched_;
};
