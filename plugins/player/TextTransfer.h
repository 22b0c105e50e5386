#pragma once
// The caption text of a lesson travels over the runtime's element connection: a ReceiveTextClient (the
// player's child) asks a SendTextServe on the other side for a file by name; the server sends the file
// back whole or in pieces of 1024 characters, and the client joins them and hands the text to the
// player named "nPlayer".
#include <string>

#include "PieceJoiner.h"
#include "core/items/ElementIdentity.h"
#include "net/connect/Io.h"

namespace lessonplayer {

class ReceiveTextClient : public Io {
public:
    QEL_ELEMENT(Io)
    ReceiveTextClient();
    void OnCreated() override;
    std::intptr_t netFun(int code, const char* data, IOMSG& message) override;
    void OnConnected() override;

    // The file the next connection asks for ("lesson.lrc").
    void setRequestedName(std::string name) { requested_ = std::move(name); }
    const std::string& requestedName() const { return requested_; }

private:
    std::string requested_;
    PieceJoiner joiner_;
};

class SendTextServe : public Io {
public:
    QEL_ELEMENT(Io)
    void OnCreated() override;
    std::intptr_t netFun(int code, const char* data, IOMSG& message) override;

    // The folder every server of the process reads from; it must end with a path separator.
    static void setTextFolder(std::string folder);

    // The file as the client receives it: CR LF read as LF. The folder is resolved as every runtime
    // name is (drive letters, any case, GBK). False (nothing read) for a name that is not a bare ".lrc"
    // name, a symbolic link, anything but a regular file, or more than the caption limit.
    static bool readCaptionFile(const std::string& folder, const std::string& name, std::string* text);

private:
    // False when the file cannot be sent.
    bool sendText();

    // Each connection asks for its own file.
    std::string requested_;
};

}  // namespace lessonplayer
