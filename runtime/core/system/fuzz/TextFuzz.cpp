// Feeds arbitrary bytes to the text helpers that script calls and files reach: argument splitting,
// parameters, words, line-end conversion and path normalisation. Besides memory errors it checks what
// must hold for any text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/system/String.h"
#include "core/system/System.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string text(bytes.c_str());  // the helpers take NUL-terminated texts

    std::vector<std::string> pieces;
    const int count = StringMethod::split(text.c_str(), ',', pieces);
    if (count != static_cast<int>(pieces.size())) std::abort();
    std::size_t total = 0;
    for (const std::string& piece : pieces) total += piece.size();
    if (total > text.size()) std::abort();  // pieces are parts of the text

    pieces.clear();
    if (StringMethod::split(text.c_str(), ";, ", pieces) != static_cast<int>(pieces.size())) std::abort();

    std::string value;
    if (StringMethod::getParam(text.c_str(), "port=", value) && value.size() >= text.size()) std::abort();
    String word;
    if (StringMethod::getAWord(text.c_str(), '(', ')', word) && word.length() == 0) std::abort();

    // toTxt never grows its text and keeps no CR.
    std::vector<char> buffer(bytes.begin(), bytes.end());
    buffer.push_back('\0');
    int length = static_cast<int>(size);
    StringMethod::toTxt(buffer.data(), length);
    if (length < 0 || static_cast<std::size_t>(length) > size) std::abort();
    if (std::memchr(buffer.data(), '\r', static_cast<std::size_t>(length)) != nullptr) std::abort();

    String path(text.c_str());
    System::getFilePath(path, true);
    if (static_cast<std::size_t>(path.length()) > text.size() && text.size() >= 2) std::abort();
    return 0;
}
