#pragma once
// Elevun's windows with a display: the login dialog and the 256 x 510 frame with its page view, GTK 3
// and WebKitGTK in the classroom's front-end module ("libqelclassroomui.so", loaded by full path from the
// program folder only when a display exists). Texts cross as GBK.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ElevunLogic.h"
#include "EventLoop.h"
#include "platform/webview.h"

namespace elevun {

class ElevunFrontEnd {
public:
    virtual ~ElevunFrontEnd() = default;
    // The login dialog, modal (GTK runs until it closes): the account box offers the accounts (the first
    // chosen, at most 15 characters), the password is hidden; "登录" or Enter runs the check, Esc does
    // nothing, closing it gives nothing. A refusal shows its message over the dialog, which stays open
    // with what was typed; an entry the check passes is given back.
    virtual std::optional<std::pair<std::string, std::string>> loginDialog(const std::vector<std::string>& gbkAccounts,
                                                                          std::string_view gbkTitle,
                                                                          const LoginCheck& check) = 0;
    // The frame at (x, y), 256 x 510, its page view filling it.
    virtual std::unique_ptr<platform::web::View> showFrame(int x, int y, std::string_view gbkTitle,
                                                           platform::web::ViewListener* listener) = 0;
    virtual void setTitle(std::string_view gbkTitle) = 0;
    // The frame's menu ("帮助(&H)": "关于 (&A)..."): a chosen item calls back with its command number.
    virtual void setCommandHandler(std::function<void(int command)> handler) = 0;
    // The about box over the frame, modal: the program's icon, the text's lines, OK.
    virtual void showAbout(std::string_view gbkCaption, std::string_view gbkText) = 0;
    virtual bool closeRequested() = 0;
    virtual classroom::EventLoop& loop() = 0;
};

using CreateElevunFrontEndFunction = ElevunFrontEnd* (*)();
inline constexpr const char* kElevunFrontEndEntry = "qelCreateElevunFrontEnd";

}  // namespace elevun
