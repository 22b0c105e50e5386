// Under a virtual X display: another program (xclip) reads what the editor copied, as "TypesetItem"
// markup and as UTF-8 text, and markup it puts in pastes with its fonts. Exit 0 when all holds.
#include <cstdio>
#include <string>
#include <thread>

#include "core/items/Child.h"
#include "core/system/String.h"
#include "platform/clipboard.h"
#include "richtext/Character.h"
#include "richtext/RichEdit.h"

namespace {

// Copies from an editor and has xclip, a separate process, read the clipboard; then xclip takes
// the clipboard over and the editor pastes from it. Shell commands go through run(), which returns
// their output, or an empty string when the command cannot be started, so the check after it
// fails. expect() only counts and prints failures, so one run reports them all, and the count
// decides the exit code.
std::string run(const char* command) {
    std::string out;
    if (std::FILE* pipe = popen(command, "r")) {
        char buffer[256];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
        pclose(pipe);
    }
    return out;
}

int failures = 0;

void expect(bool ok, const char* what, const std::string& detail = "") {
    if (ok) return;
    ++failures;
    std::fprintf(stderr, "FAILED: %s %s\n", what, detail.c_str());
}

}  // namespace

int main() {
    auto* parent = new Item();
    parent->setSize(400, 300);
    auto* edit = new RichEdit();
    edit->setSize(300, 100);
    parent->append(edit, nullptr, 1);
    edit->OnCreated();
    edit->OnFocus();
    edit->setFont("Arial", -1, 20, false, false);
    std::string text = "a\"\xD6\xD0$";  // a, a quote, the GBK character for "middle", a dollar
    edit->appentString(text.data());
    edit->SelectAll();
    edit->Copy();
    String expected;
    // The expected markup is taken from the editor for the same selection, so the comparison tests
    // the way through the clipboard and not the wording of the markup.
    edit->getZmlSubItem(&expected, edit->getSelectStartIndex(), edit->getSelectEndIndex(), false, true);

    const std::string markup = run("xclip -selection clipboard -t TypesetItem -o");
    expect(markup == expected.getString(), "markup read by xclip", markup);
    const std::string utf8 = run("xclip -selection clipboard -o");
    expect(utf8 == "a\"\xE4\xB8\xAD$", "text read by xclip", utf8);
    const std::string targets = run("xclip -selection clipboard -t TARGETS -o");
    expect(targets.find("TypesetItem") != std::string::npos, "targets list the markup", targets);

    // The output is redirected because the xclip left in the background would otherwise keep the
    // pipe open, and run() would wait for its end.
    run("printf '%s' 'font=\"Arial,-1,24\";appstr=\"xy\";' | xclip -selection clipboard -t TypesetItem -i >/dev/null 2>&1");
    // xclip takes the selection in the background: wait until it serves its markup.
    const std::string put = "font=\"Arial,-1,24\";appstr=\"xy\";";
    std::string served;
    // At most 50 tries with 100 ms between them, about five seconds of waiting.
    for (int attempt = 0; attempt < 50 && served != put; ++attempt) {
        if (!platform::getClipboardFormat("TypesetItem", served) || served != put) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    expect(served == put, "markup put in by xclip", served);
    edit->CtrlEnd();
    // Drops the selection left by SelectAll, so the paste adds two characters instead of replacing
    // four.
    edit->editState()->selA = edit->editState()->selB = edit->editState()->caretIndex;
    const int before = edit->getCount();
    edit->Paste();
    expect(edit->getCount() == before + 2, "two characters pasted");
    Child* list = edit->getChild();
    // The four characters of the old text have indexes 0 to 3, so the pasted x is at 4.
    auto* x = dynamic_cast<Character*>(list->elementAt(4));
    expect(x && std::string(x->getBytes()) == "x" && x->getHeight() == 24, "pasted with its font");

    parent->delAllChild();
    parent->__tidy();
    parent->del();
    delete parent;
    std::printf("%s\n", failures == 0 ? "clipboard probe passed" : "clipboard probe failed");
    return failures == 0 ? 0 : 1;
}
