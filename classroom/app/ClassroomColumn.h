#pragma once
// The classroom column (the right-hand pane: chat, members, microphone, teacher tools) as the frame
// calls it. Texts are GBK.
#include <cstdint>
#include <string_view>

namespace classroom {

class WebBrowserHost;

class ClassroomColumn {
public:
    virtual ~ClassroomColumn() = default;
    // Teacher mode with a tool row of that height.
    virtual void setTeacherMode(int toolRowHeight) = 0;
    virtual void refreshMembers() = 0;
    virtual void addNotice(std::string_view text) = 0;
    virtual void addChatLine(std::int32_t kind, std::uint32_t senderId, std::string_view text) = 0;
    // The column's second web view opens the address.
    virtual void openTeacherPage(std::string_view address) = 0;
    // The second web view's host, where pages of the course material that want a new window open; null
    // while the column has none.
    virtual WebBrowserHost* secondWebHost() = 0;
    // The column's client size changed (the frame's width less the material column).
    virtual void OnSize(int /*width*/, int /*height*/) {}
};

// The column until the real one exists: each call is a line of the UI log, nothing is shown.
class LoggedColumn final : public ClassroomColumn {
public:
    void setTeacherMode(int toolRowHeight) override;
    void refreshMembers() override;
    void addNotice(std::string_view text) override;
    void addChatLine(std::int32_t kind, std::uint32_t senderId, std::string_view text) override;
    void openTeacherPage(std::string_view address) override;
    WebBrowserHost* secondWebHost() override { return nullptr; }
};

}  // namespace classroom
