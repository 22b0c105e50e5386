// The launcher with the real runtime, headless, on a copy of the program folder: a skin whose start
// page builds every widget of the client by script (the runtime loads the client's plug-in as it
// starts), drives each by its script methods, prints a line after each, and closes. Every line comes,
// no class is missing and the runtime ends normally.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "testsupport/FileContents.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/TemporaryFolder.h"

namespace fs = std::filesystem;
using testsupport::readFile;

namespace {

// Classes come first, then the elements made from them, then UPDATE(), and only then the calls
// that drive them, each group followed by its own print. Those printed words are searched for
// literally by the test below, so a changed or added step needs the same text in its list. The
// final close() matters because the test waits for the launcher to exit. As a raw string without a
// delimiter, the script must not contain a closing parenthesis directly followed by a double
// quote.
constexpr const char* kStartPage = R"(title(widgets);
class BN_Text text{}
class Row CV_ListItem{size(150,20);bgcolor(#ffffff);new text{name=cell;size(150,20)}}
class Head item{size(300,20);new text{name=l0;size(90,20)} new CV_ListControlDrag{name=s0;pos(100,0);size(3,20)}
  new item{name=b1;pos(104,0);size(150,20);new text{name=l1}}}
class Drop CV_ListBox{size(150,100);new CV_List{name=dl;init(Row,cell)} combo(dl,60)}
class DrawerRow CV_Drawer{size(150,20);new text{name=title} new img{name=DrawerLeft}}
class TestMenu CV_Menu{size(100,40);word(label);
  new CV_MenuItem{name=i0;pos(0,0);size(100,20);bgcolor(#ffffff);id(0);new text{name=label;src(Zero)}}
  new CV_MenuItem{name=i1;pos(0,20);size(100,20);bgcolor(#ffffff);id(1);forbid(1);new text{name=label;src(One)}}
  childlist(2,"i0|i1")}
new item{name=box;pos(10,10);size(300,50);new CV_List{name=list;new CScroll{name=bar0;size(10,50)} init(Row,cell,0,bar0)}}
new item{name=area;pos(10,80);size(300,100);new CV_ListControl{name=lc;init(Row,"cell")}}
new CV_ComboBox{name=cb;pos(320,10);size(150,20);bgcolor(#ffffff)}
new item{name=owner;pos(320,40);size(60,20);new TestMenu{name=menu}}
new CV_DrawerManager{name=dm;pos(10,200);size(150,200);classname(DrawerRow);tname(title);space(30);
  new item{name=c1} new item{name=c2} new item{name=c3}}
new CV_ColligateDrawer{name=nav;pos(170,200);size(150,200);classname(DrawerRow);tname(title);new item{name=c4} new item{name=c5}}
new CV_DrawerContainer{name=dc;pos(330,200);size(150,200);SetChildHeight(18);SetChildInterval(0,2);
  new CV_DrawerCtrl{name=t1} new CV_DrawerCtrl{name=t2} new item{name=p1} new item{name=p2}}
new window{name=chat;size(453,405);new item{name=nTool;size(400,23)} new item{name=nUpper;size(400,200)}
  new item{name=nLower;size(400,200)} new item{name=nChatFontBar;size(400,25)}
  new CV_DragBar{name=bar;size(400,5);new item{name=nHandle;size(400,5)}
    ChatInitializtion(60,50,-30,nTool,nUpper,nLower,nHandle,100,40,0,nHide,nMarker,nLowerFrame,nFriendRow,nNotesMarker)}}
new CV_Button{name=btn;pos(320,100);size(80,24)}
new CV_CheckBox{name=chk;pos(420,100);size(16,16)}
UPDATE();
print(scenario built);
box.list.single(first);box.list.single(second,5);box.list.single(again,5);box.list.single(third);box.list.delrow(0);
box.list.batch(2);box.list.subsrc(0,0,changed);
print(scenario list);
area.lc.compart(Head,1,s0,"l0|l1",0,0);area.lc.single(one,20);area.lc.single(two);area.lc.batch(2);
print(scenario list control);
cb.list(Drop,100);
print(scenario combo box);
owner.menu.word(label);
print(scenario menu);
dm.add(A,c1,100);dm.add(B,c2,100);dm.add(C,c3,100);dm.deal(1);
nav.add(Base,c4,50);nav.add(Detail,c5,50);nav.front();
dc.AttachExpandItem(t1,p1);dc.AttachExpandItem(t2,p2);
print(scenario drawers);
chat.bar.ShowFontBar(1);chat.bar.ShowAllChatNote();chat.bar.ShowAllChatNote();chat.bar.ReSetEdit();
chat.bar.HideUserHead();chat.bar.ShowUserHead();chat.bar.HideFriendHead();chat.bar.ShowFriendHead();
print(scenario chat layout);
btn.Init();btn.Caption(OK);btn.SetForbidState(1);btn.SetForbidState(0);chk.OnCheck();chk.SetCheck(0);
print(scenario button);
UPDATE();UPDATE();
print(scenario done);
close();
)";

TEST(chatdesk_widgets_scenario, EveryWidgetBuiltAndDrivenByScriptThroughTheLauncher) {
    const char* programFolder = PROGRAM_FOLDER;
    // Skips instead of failing where the program has not been built. Only these two files are
    // checked: without Startgate the test goes on, and the shell's exit code 127 fails it further
    // down.
    if (!fs::exists(fs::path(programFolder) / "qel2.dll") || !fs::exists(fs::path(programFolder) / "Chatdesk.zll")) {
        GTEST_SKIP() << "the runtime or the client plug-in is not in the program folder";
    }
    // Declared before the settings that point into it, so it is destroyed after them.
    const testsupport::TemporaryFolder temporary;
    const fs::path root = temporary.path();
    // The test writes a skin and CurSkin.dat into the program folder, hence the copy. Without the
    // recursive option, subfolders would be left out.
    fs::copy(programFolder, root / "program", fs::copy_options::recursive);
    const fs::path folder = root / "program";
    ASSERT_TRUE(testsupport::writeFile(folder / "Skins" / "Widgets" / "Script" / "Main.gml", kStartPage));
    // The name has to equal the folder under Skins that received Main.gml.
    ASSERT_TRUE(testsupport::writeFile(folder / "CurSkin.dat", "Widgets\r\n"));
    // These settings must be in place before std::system starts the launcher, and they last until
    // the test returns.
    const testsupport::ScopedSetting registry("QEL_REGISTRY", (root / "registry").string());
    const testsupport::ScopedSetting imFolder("QEL_IM_FOLDER", (root / "im").string());
    fs::create_directories(root / "im");
    // The print marker "c:/printf.txt" switches the runtime's printing on; headless it goes to stderr.
    const testsupport::ScopedSetting driveC("QEL_DRIVE_C", (root / "drive_c").string());
    // An empty file is enough, since its presence is the switch; the scenario lines checked below
    // depend on it.
    ASSERT_TRUE(testsupport::writeFile(root / "drive_c" / "printf.txt", ""));

    const fs::path output = root / "out.txt";
    // The quotes keep a path with spaces in one piece; a single quote inside a path would end it
    // early. Order counts in the redirection: 2>&1 comes after the file, so stderr, where the
    // prints go, lands there too.
    const std::string command =
        "'" + (folder / "Startgate").string() + "' > '" + output.string() + "' 2>&1";
    // Blocks until the launcher ends and gives a wait status, not the exit code.
    const int status = std::system(command.c_str());
    const std::string printed = readFile(output);
    // WEXITSTATUS means something only after a normal exit, so this check stops the test.
    // Depending on the shell, a crash shows here or as 128 plus the signal number in the next
    // check, such as 139 for signal 11.
    ASSERT_TRUE(WIFEXITED(status)) << printed;
    EXPECT_EQ(WEXITSTATUS(status), 0) << printed;
    EXPECT_NE(printed.find("the runtime ended with state 2"), std::string::npos) << printed;
    // Looks for presence, not order; a missing line does not stop the loop, so one run reports
    // every absent step.
    for (const char* line : {"scenario built", "scenario list", "scenario list control", "scenario combo box",
                             "scenario menu", "scenario drawers", "scenario chat layout", "scenario button",
                             "scenario done"}) {
        EXPECT_NE(printed.find(line), std::string::npos) << line << "\n" << printed;
    }
    // The step lines alone do not prove that every class was found, so the output is also searched
    // for the runtime's own complaints.
    EXPECT_EQ(printed.find("no this class"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("can not find base class"), std::string::npos) << printed;
}

}  // namespace
