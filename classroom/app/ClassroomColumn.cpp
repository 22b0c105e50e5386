/*
 * Turns the column calls defined here into lines of the UI log and keeps no state: numbers are
 * joined into the prefix, and GBK text is passed separately to uiLogGbk.
 */
#include "ClassroomColumn.h"

#include <string>

#include "UiLog.h"

namespace classroom {

void LoggedColumn::setTeacherMode(int toolRowHeight) { uiLog("column teacher " + std::to_string(toolRowHeight)); }
void LoggedColumn::refreshMembers() { uiLog("column members"); }
void LoggedColumn::addNotice(std::string_view text) { uiLogGbk("column notice ", text); }
void LoggedColumn::addChatLine(std::int32_t kind, std::uint32_t senderId, std::string_view text) {
    uiLogGbk("column chat " + std::to_string(kind) + " " + std::to_string(senderId) + " ", text);
}
void LoggedColumn::openTeacherPage(std::string_view address) { uiLogGbk("column page ", address); }

}  // namespace classroom
