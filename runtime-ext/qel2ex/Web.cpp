/*
 * Opens a page host at the element's rectangle of its top window and shows the page as a picture.
 * setSrc opens the host, update pumps the page and from time to time swaps in a fresh picture, and
 * paint draws the one held. Pointer events go through view() to the page; the base class gets them
 * too, except a wheel turn that the page took.
 */
#include "qel2ex/Web.h"

#include <algorithm>

#include "core/system/System.h"
#include "render/graphics/Graphics.h"
#include "render/windows/Window.h"

namespace {

// A page is pictured again at most this often.
constexpr std::int64_t kPicturePeriodMs = 100;

}  // namespace

QEL_ELEMENT_DEFINE(Web, DllBox, GetStaticRecordName(), "Web")

Web::Web(const Web& other) : DllBox(other), source_(other.source_) {}

Web::~Web() {
    delete host_;
    if (picture_) picture_->release();
}

void Web::setSrc(const char* address) {
    source_ = address ? address : "";
    if (host_ == nullptr) host_ = new qel2ex::WebStaticHost();
    int x = 0, y = 0;
    getPosOfWindow(x, y);
    // The far corner is position plus size: an 800 by 600 element at 10, 20 gives 10, 20, 810,
    // 620.
    const RECT rectangle{x, y, x + getWidth(), y + getHeight()};
    Window* window = getWindow();
    if (!host_->open(rectangle, source_.c_str(), window ? window->getHWnd() : nullptr)) {
        alert("create web err");
        delete host_;
        host_ = nullptr;
        del();
        return;
    }
    alert("web ok [%s]", source_.c_str());
}

void Web::update() {
    // The page is painted into the rectangle like any element: nothing is cut out of the window.
    Item::update();
    if (host_ == nullptr || !host_->created()) return;
    host_->site().pump();
    const std::int64_t now = System::currentTimeMillis();
    // Without a picture the period doesn't count, so the first one is tried on each visible pass.
    if (!isVisible() || (picture_ && now - pictureTime_ < kPicturePeriodMs)) return;
    if (Graphics* fresh = qel2ex::takeViewPicture(host_->site().view())) {
        // The old picture is released only once a new one is there, so a failed attempt leaves the
        // last picture on show.
        if (picture_) picture_->release();
        picture_ = fresh;
        pictureTime_ = now;
        repaint();
    }
}

void Web::paint(Graphics* graphics) {
    DllBox::paint(graphics);
    if (graphics == nullptr || picture_ == nullptr) return;
    graphics->drawGraphics(picture_, getLeft(), getTop(), 0, 0, 0, std::min(getWidth(), picture_->getWidth()),
                           std::min(getHeight(), picture_->getHeight()), 0, 0, nullptr);
}

bool Web::OnMouseMove(MouseEvent* event, int x, int y) {
    if (platform::web::View* page = view()) page->mouse(platform::web::MouseKind::Move, x, y, pressedButtons_, 0);
    return DllBox::OnMouseMove(event, x, y);
}

bool Web::OnMouseDownL(MouseEvent* event, int x, int y) {
    // Kept until the button is released, so that the moves in between reach the page as a drag.
    pressedButtons_ = 1;
    if (platform::web::View* page = view()) page->mouse(platform::web::MouseKind::Down, x, y, 1, 0);
    DllBox::OnMouseDownL(event, x, y);
    return true;
}

bool Web::OnMouseUpL(MouseEvent* event, int x, int y) {
    pressedButtons_ = 0;
    if (platform::web::View* page = view()) page->mouse(platform::web::MouseKind::Up, x, y, 1, 0);
    DllBox::OnMouseUpL(event, x, y);
    return true;
}

bool Web::OnMouseWhell(MouseEvent* event, int x, int y) {
    platform::web::View* page = view();
    if (page == nullptr) return DllBox::OnMouseWhell(event, x, y);
    page->mouse(platform::web::MouseKind::Wheel, x, y, 0, event && event->kind == MouseEvent::SCOLLDOWN ? -1 : 1);
    return true;
}
