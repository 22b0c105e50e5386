#pragma once
// Web: the older web element, not creatable by name (plug-ins that link it make it). Its page runs in a
// WebStaticHost opened at the element's rectangle of its top window when an address is given; the
// element paints the page's picture there.
#include <cstdint>
#include <string>

#include "core/items/ElementIdentity.h"
#include "qel2ex/Qel2ExExport.h"
#include "qel2ex/WebHost.h"
#include "render/dllbox/DllBox.h"

class QEL2EX_API Web : public DllBox {
public:
    QEL_ELEMENT_IDENTITY()
    static const char* GetStaticRecordName() { return "web"; }
    Web() = default;
    // A copy shares no host and no picture.
    Web(const Web& other);
    Web& operator=(const Web&) = delete;
    ~Web() override;

    // Opens the host at the element's place with the address; without a top window the element says
    // "create web err" and deletes itself.
    void setSrc(const char* address) override;
    void run() override {}
    // Runs the page engine and keeps the page's picture.
    void update() override;
    void paint(Graphics* graphics) override;
    // The pointer goes to the page, as it would to a native page in the window: its links answer with
    // the status text, clicks follow them.
    bool OnMouseMove(MouseEvent* event, int x, int y) override;
    bool OnMouseDownL(MouseEvent* event, int x, int y) override;
    bool OnMouseUpL(MouseEvent* event, int x, int y) override;
    bool OnMouseWhell(MouseEvent* event, int x, int y) override;

    qel2ex::WebStaticHost* host() const { return host_; }
    const std::string& source() const { return source_; }

private:
    platform::web::View* view() const { return host_ && host_->created() ? host_->site().view() : nullptr; }

    qel2ex::WebStaticHost* host_ = nullptr;
    std::string source_;
    Graphics* picture_ = nullptr;
    std::int64_t pictureTime_ = 0;
    int pressedButtons_ = 0;
};
