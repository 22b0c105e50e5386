#pragma once
// Forms of HTML-like pages: WebForm collects the values of the inputs and selects inside it and submits
// them (an HTTP GET of its own for "http://" actions, a link for ".htm" pages, otherwise a post through
// the network element "HTTPIO"); WebInput is a text, password, button, picture, radio or check box input;
// WebSelect a drop-down list whose options live in a separate floating WebMenu; WebHr a rule.
#include <cstdint>
#include <mutex>
#include <string>

#include "core/items/ElementIdentity.h"
#include "elements/html/HtmlElements.h"

namespace html {
// The event numbers the form classes share; the submit number is also the form's submit method code.
struct FormEvents {
    int submit;
    int collect;
    int focus;
    int count;
};
QEL2_API const FormEvents& formEvents();

// What a form's collect event gathers: the request text, and the same text with every password written
// "***" for the diagnostics.
struct FormValues {
    std::string request;
    std::string logged;
    void add(const char* name, const std::string& value, bool secret);
};
}  // namespace html

class QEL2_API WebForm : public WebFont {
public:
    static constexpr const char* kUserAgent = "TALVEK(0.9/;p)";

    WebForm();
    QEL_ELEMENT(WebFont)
    void update() override;
    bool OnKeyChar(int key) override;
    using WebFont::run;
    void run(int index) override;

    bool setNextInputFocus();
    void setWaitClass(const char* className) { waitClass_ = className ? className : ""; }
    void submit();

    const std::string& getAction() const { return action_; }
    int getFocusIndex() const { return focusIndex_; }
    int getInputCount() const { return inputCount_; }
    // The file a response is written to before the page imports it.
    std::string responseFileName() const;

private:
    void showResponse();

    std::string action_;
    std::string waitClass_;
    int focusIndex_ = 0;
    int inputCount_ = 0;
    bool counted_ = false;
    int formNumber_ = 0;
    // User-interface side: a request is out and its outcome not yet taken.
    bool inFlight_ = false;
    std::string loggedRequest_;
    // Response text waiting for the next update pass to show it.
    std::string responseText_;

    // Handed between the user-interface thread and thread 1.
    std::mutex exchangeLock_;
    std::string requestText_;
    std::string received_;
    int outcome_ = 0;  // 0 none, 1 answered, 2 failed
};

class QEL2_API WebInput : public WebFont {
public:
    enum Kind { kNone = 0, kSubmit = 1, kText = 3, kPassword = 4, kImage = 5, kRadio = 6, kCheckBox = 7 };

    WebInput();
    QEL_ELEMENT(WebFont)
    bool OnEvent(int type, Event* event) override;
    void update() override;
    bool OnSize(int& width, int& height) override;
    bool OnMouseDownL(MouseEvent* event, int x, int y) override;
    bool OnMouseUpL(MouseEvent* event, int x, int y) override;
    bool OnDelete() override;
    void setSrc(const char* src) override;
    char* getSrc() override;
    void setFocus(bool focus) override;

    void setChecked(bool checked);
    bool isChecked() const { return checked_; }
    void setImgNormalSrc(const char* src) { normalPicture_ = src ? src : ""; }
    void setImgPressSrc(const char* src) { pressedPicture_ = src ? src : ""; }
    void setTabIndex(int index) { index_ = index; }
    int getTabIndex() const { return index_; }
    int getKind() const { return kind_; }
    Item* getControl() const { return control_; }
    // What a mouse click does: submit, check or toggle.
    void click();

private:
    void setType(const char* type);
    void makeControl(const char* className);
    // The key of the remembered-texts table, empty when the input has none.
    std::string rememberKey();

    std::string value_;
    int kind_ = kNone;
    Item* control_ = nullptr;
    int index_ = -1;
    bool checked_ = false;
    bool created_ = false;
    std::string normalPicture_;
    std::string pressedPicture_;
};

class QEL2_API WebSelect : public WebFont {
public:
    WebSelect();
    QEL_ELEMENT(WebFont)
    bool OnEvent(int type, Event* event) override;
    void update() override;
    void paintTo(Graphics* graphics) override;
    bool OnMouseUpL(MouseEvent* event, int x, int y) override;
    bool OnDelete() override;

    void setSelect(int index);
    void setSelect(Item* option);
    int getSelect() const { return index_; }
    Item* getOption(int index);
    Item* getManager() const { return manager_; }
    virtual bool OnSelectChang(int oldIndex, int newIndex);

private:
    void createManager();

    int index_ = -1;
    Item* manager_ = nullptr;
    std::string managerClass_ = "WEBMENU";
    bool created_ = false;
};

class QEL2_API WebMenu : public WebFont {
public:
    WebMenu();
    QEL_ELEMENT(WebFont)
    bool OnSize(int& width, int& height) override;
    bool OnMouseMove(MouseEvent* event, int x, int y) override;
    bool OnMouseUpL(MouseEvent* event, int x, int y) override;
    void OnLostFocus() override;
    void paintChild(Graphics* graphics) override;

    void setCtrlBy(Item* select) { ctrlBy_ = select; }
    Item* getCtrlBy() const { return ctrlBy_; }
    Item* getHovered() const { return hovered_; }
    // The option under a point of the menu's content.
    Item* optionAt(int x, int y);

private:
    Item* hovered_ = nullptr;
    Item* ctrlBy_ = nullptr;
};

class QEL2_API WebHr : public WebFont {
public:
    WebHr();
    QEL_ELEMENT(WebFont)
    void update() override;
    void paintTo(Graphics* graphics) override;
};
