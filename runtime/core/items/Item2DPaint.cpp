// Item2D: painting into a Graphics, repaint requests that climb to the window, the own surface, and the
// drawing and layout queries that travel as events.
#include <algorithm>

#include "core/items/Child.h"
#include "core/items/Item.h"
#include "core/items/Item2D.h"
#include "core/system/System.h"
#include "render/graphics/Font.h"
#include "render/graphics/Graphics.h"

void Item2D::applyFont(Graphics* graphics, Font* font, int colour) {
    if (font->textEffect[0] >= 1) {
        const int* e = font->textEffect;
        graphics->setFontGray(e[0], e[1], e[2], e[3], e[4], e[5], e[6]);
        return;
    }
    graphics->font(font->charWidth, font->charHeight, font->weight, font->fontStyle == 1 ? 1 : 0, 0,
                   font->face.c_str(), font->outlineColour, toColor565(colour), font->antiAlias);
}

void Item2D::paint(Graphics* graphics) {
    if (!graphics) return;
    if (getUpdateCount() == 0 && getEnableUpdate() == UPDATE_NEVER) {
        repaint();
        return;
    }
    // Every path hands the Graphics back with the font it came with.
    auto* savedFont = static_cast<Font*>(graphics->getFontObj());
    Font* own = getFont();
    if (own) {
        graphics->setFontObj(own);
        applyFont(graphics, own, own->colour);
    }
    auto restoreFont = [&] {
        if (!own) return;
        graphics->setFontObj(savedFont);
        if (savedFont) applyFont(graphics, savedFont, foreground_);
    };
    if (graph_) {
        graph_->reset();
        // Lines draw only inside a set clip: the surface's whole box is the clip of its content.
        graph_->clip(0, 0, graph_->getWidth(), graph_->getHeight());
        if (willRepaint()) paintTo(graph_);
        const int surfaceWidth = graph_->getWidth();
        const int surfaceHeight = graph_->getHeight();
        if (width_ == surfaceWidth && height_ == surfaceHeight) {
            graphics->drawGraphics(graph_, getLeft(), getTop(), 0, 0, 0, surfaceWidth, surfaceHeight, alpha_, 0,
                                   nullptr);
        } else if (width_ >= 1 && height_ >= 1 && surfaceWidth >= 1 && surfaceHeight >= 1) {
            BITADJUST adjust;
            adjust.bits = blitSettings_ & 0x03FFFFFFu;
            adjust.scaleX = static_cast<float>(width_) / static_cast<float>(surfaceWidth);
            adjust.scaleY = static_cast<float>(height_) / static_cast<float>(surfaceHeight);
            graphics->drawGraphics(graph_, getLeft(), getTop(), 0, 0, 0, surfaceWidth, surfaceHeight, alpha_, 0,
                                   &adjust);
        } else {
            restoreFont();
            return;
        }
    } else if (isEnableClip()) {
        int clip[4];
        graphics->getClip(clip);
        graphics->addClip(getLeft(), getTop(), width_, height_);
        graphics->translate(getLeft(), getTop());
        paintTo(graphics);
        graphics->translate(-getLeft(), -getTop());
        graphics->restroyClip(clip);
    } else {
        graphics->translate(getLeft(), getTop());
        paintTo(graphics);
        graphics->translate(-getLeft(), -getTop());
        restoreFont();
        return;
    }
    restoreFont();
    // The window's caret item draws its caret over what it painted.
    const ItemEvent::WindowHooks& hooks = ItemEvent::windowHooks();
    if (hooks.caretItem != nullptr && hooks.caretItem(getWindow()) == self()) paintMyCursor(self(), graphics);
}

void Item2D::paintTo(Graphics* graphics) {
    if (!graphics) return;
    if (isEnableClip()) {
        int clip[4];
        graphics->getClip(clip);
        if (clip[2] == 1 && clip[3] == 0) return;
    }
    if (background_ >= 0) {
        graphics->fillRect(0, 0, width_, height_, background_, graphics == graph_ ? 0 : alpha_);
    }
    if (getChild()) {
        graphics->translate(marginLeft(), marginTop());
        graphics->translate(viewX_, viewY_);
        paintChild(graphics);
        graphics->translate(-viewX_, -viewY_);
        graphics->translate(-marginLeft(), -marginTop());
    }
    if (Font* own = getFont()) own->style.drawBox(graphics, 0, 0, width_, height_);
}

void Item2D::paintChild(Graphics* graphics) {
    if (Child* child = getChild()) child->paint(graphics, (flags_ & FLAG_SORT_BY_Z) != 0);
}

void Item2D::repaint(int x, int y, int width, int height) {
    if (!isVisible()) return;
    Item* parent = getParent();
    const bool hasParent = parent && parent != self();
    if (isEnableClip() && __getIsRect()) {
        if (x < 0) {
            width += x;
            x = 0;
        }
        if (y < 0) {
            height += y;
            y = 0;
        }
        width = std::min(width, width_ - x);
        height = std::min(height, height_ - y);
        if (width < 1 || height < 1 || x > width_ || y > height_) return;
        if (graph_) graph_->repaint(x, y, width, height, static_cast<std::int32_t>(getUpdateCount()));
        repaintMark_ = frameNumber();
        if (hasParent && !isOwnWindowElement()) {
            int parentViewX = 0;
            int parentViewY = 0;
            parent->getView(parentViewX, parentViewY);
            parent->repaint(getLeft2() + parentViewX + x, getTop2() + parentViewY + y, width, height);
        }
        return;
    }
    if (!hasParent) return;
    repaintMark_ = frameNumber();
    if (__getIsRect()) {
        int parentViewX = 0;
        int parentViewY = 0;
        parent->getView(parentViewX, parentViewY);
        parent->repaint(getLeft2() + parentViewX + x, getTop2() + parentViewY + y, width, height);
    } else {
        parent->repaint();
    }
}

void Item2D::repaint() {
    if (isVisible()) repaint(0, 0, width_, height_);
}

bool Item2D::willRepaint() { return repaintMark_ == frameNumber(); }

bool Item2D::paintMyCursor(Item* item, Graphics* graphics) {
    Item* parent = getParent();
    return parent && parent != self() ? parent->paintMyCursor(item, graphics) : false;
}

// --- Own surface ---

void Item2D::creategraph(bool mode) {
    surfaceMode_ = mode ? 2 : 1;
    __createGraphics();
}

void Item2D::__createGraphics() {
    if (graph_) graph_->release();
    const int width = std::max(width_, 1);
    const int height = std::max(height_, 1);
    graph_ = new Graphics(0, width, height);
    if (graph_->getWidth() < 1) {
        // Refused by the surface limits (one surface, and all surfaces together): the element paints
        // without a surface of its own.
        System::Print("creategraph err [%dx%d] over the surface limit\n", width, height);
        graph_->release();
        graph_ = nullptr;
        surfaceMode_ = 0;
        return;
    }
    if (keyColour_ >= 0) graph_->setKeyColor(2, keyColour_);
    repaint();
}

void Item2D::__setGraphics(HWND window) {
    if (graph_) graph_->release();
    graph_ = new Graphics(window);
    if (keyColour_ >= 0) graph_->setKeyColor(2, keyColour_);
}

void Item2D::setGraphics(Graphics* graphics) {
    if (graph_) graph_->release();
    graph_ = graphics;
    if (graph_ && keyColour_ >= 0) graph_->setKeyColor(2, keyColour_);
}

void Item2D::enableRepaintCtrl(bool on) {
    if (!graph_) {
        System::Print("enableRepaintCtrl=%s err no graph\n", on ? "true" : "false");
        return;
    }
    System::Print("enableRepaintCtrl=%s\n", on ? "true" : "false");
    graph_->enableRePaint(on);
}

bool Item2D::isEnableRepaintCtrl() const { return graph_ && graph_->isEnableRepaintCtrl(); }

void Item2D::clipani(int frameWidth, int frameHeight, int perRow, int count) {
    if (!graph_) return;
    // A derived frame size needs at least one frame per row and one row.
    if (perRow < 1) perRow = 1;
    if (frameWidth <= 0) frameWidth = width_ / perRow;
    if (frameHeight <= 0) frameHeight = count / perRow > 0 ? height_ / (count / perRow) : height_;
    width_ = frameWidth;
    height_ = frameHeight;
    graph_->makeAnimator(frameWidth, frameHeight, perRow, count);
}

void Item2D::clipani(int count) { clipani(-1, -1, 1, count); }

void Item2D::addaniframe(int index, int x, int y, int width, int height) {
    if (!graph_) return;
    width_ = std::max(width_, width);
    height_ = std::max(height_, height);
    graph_->addframe(index, x, y, width, height);
}

int Item2D::getFramesCount() { return graph_ ? graph_->getFramesCount() : 0; }

// --- Queries that travel as events ---

bool Item2D::OnEvent(int type, Event* event) {
    if (!event) return false;
    if (type == Event::EVENT_MOVPOS) {
        if (getPossitionType() != static_cast<int>(event->wParam)) setPos(x_ + event->x, y_ + event->y);
    } else if (type == Event::EVENT_GETMAXOBJSZ) {
        if (getPossitionType() == 2) {
            event->passDown = 0;
        } else if (__getIsRect() && !style_) {
            event->x = std::max(event->x, width_);
            event->y = std::max(event->y, height_);
            event->passDown = 0;
        }
    } else if (type == Event::EVENT_TITEMDRAW) {
        if (getChild()) return false;
        static const int charClass = System::hascord("CharClass");
        if (event->lParam == 1 && ISTHISCLASS(charClass)) {
            auto* graphics = reinterpret_cast<Graphics*>(event->wParam);
            const int lineY = getTop() + marginTop() + event->y + height_;
            const int lineX = getLeft() + marginLeft() + event->x;
            if (graphics) graphics->drawLine(lineX, lineY, lineX + width_, lineY);
        } else if (event->lParam == 2) {
            auto* pair = reinterpret_cast<Item**>(event->result3);
            if (pair && pair[0] == self()) event->result2 = 1;
            ++event->result1;
            if (event->result2 && pair && pair[1] == self()) return true;
        }
    } else if (type == Event::EVENT_POINTIN) {
        if (!isVisible()) return false;
        bool test = __getIsRect();
        if (getPossitionType() == 2) {
            event->passDown = 0;
            test = true;
        } else if (event->wParam != 0 && getChild() && __getEditCanChoiceChild()) {
            return false;
        }
        if (!test) return event->result2 != 0;
        const bool hit = getLeft() <= event->x && event->x <= getLeft() + width_ && getTop() <= event->y &&
                         event->y <= getTop() + height_ - 1;
        event->result2 = hit ? 1 : 0;
        if (hit) {
            event->lParam = reinterpret_cast<std::intptr_t>(self());
            return true;
        }
        event->result3 = reinterpret_cast<std::intptr_t>(self());
    } else if (type == Event::EVENT_GETFIRSTSHOW) {
        // A fault report, never an end of the program.
        self()->alert("EVENT_GETFIRSTSHOW");
    } else if (type == Event::EVENT_GETDOCSIZE) {
        auto* rect = reinterpret_cast<RECT*>(event->wParam);
        if (rect) {
            RECT box{};
            getItemRect(box);
            rect->left = std::min(rect->left, box.left);
            rect->top = std::min(rect->top, box.top);
            rect->right = std::max(rect->right, box.right);
            rect->bottom = std::max(rect->bottom, box.bottom);
        }
    }
    return false;
}
