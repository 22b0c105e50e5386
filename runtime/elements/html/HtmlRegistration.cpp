// Tag registration: prototypes under their tag names, and the built-in script classes that give the
// remaining tags (DIV, the headings, CENTER, lists ...) their meaning.
#include "elements/html/HtmlRegistration.h"

#include "core/items/ItemSystem.h"
#include "core/system/System.h"
#include "elements/html/HtmlDocument.h"
#include "elements/html/HtmlElements.h"
#include "elements/html/HtmlForms.h"
#include "elements/html/HtmlObjects.h"
#include "elements/html/HtmlTable.h"

namespace {

// Each definition starts from its base class's definition; a class defined again replaces the earlier
// one, so CENTER ends up a centred DIV block.
constexpr char kTagClassScript[] =
    "class TBODY item{enableclip=false;};\n"
    "class DIV DIVITEM{width=10%;};\n"
    "class HEAD FONT{};\n"
    "class TEXTAREA FONT{autoAddToVar=true;};\n"
    "class H1 DIV{style=\"font-size: 28px;text-anti:true;line-height:50px\";};\n"
    "class H2 DIV{style=\"font-size: 25px;text-anti:true;line-height:46px\";};\n"
    "class H3 DIV{style=\"font-size: 20px;text-anti:true;line-height:42px\";};\n"
    "class H4 DIV{style=\"font-size: 15px;text-anti:true;line-height:38px\";};\n"
    "class H5 DIV{style=\"font-size: 12px;text-anti:true;line-height:34px\";};\n"
    "class CODE FONT{};\n"
    "class CENTER FONT{enterheight=0;};\n"
    "class I FONT{};\n"
    "class TH FONT{};\n"
    "class OL DIV{};\n"
    "class LI DIV{};\n"
    "class UL DIV{leftmargin=32;};\n"
    "class CENTER DIV{align=center;};\n"
    "class MARQUEE DIV{};\n"
    "class U DIV{autoAddToVar=true;};\n"
    "class SPAN FONT{};\n"
    "class MAP DIV{};\n";

// The done flag lets the body run once per process, so the prototypes and script classes below are
// made a single time however often registerHtmlDocumentClasses is called. ItemRuntime::screen has
// to be set before the first call, since a later call returns before it reaches the script.
void registerHtmlClasses() {
    static bool done = false;
    if (done) return;
    done = true;
    System::Print("init html class...\n");
    System::addClass("IMG", new WebImg());
    System::addClass("TYPESET", new TypeSet2());
    System::addClass("OBJECT", new WEB_OBJECT());
    System::addClass("EMBED", new WEB_EMBED());
    System::addClass("PARAM", new WEB_PARAM());
    System::addClass("ZML", new WebZml());
    System::addClass("IFRAME", new iframe());
    System::addClass("SCRIPT", new jScript());
    System::addClass("JAVASCRIPT", new jScript());
    System::addClass("NOBR", new WebNobr());
    System::addClass("STYLE", new WebStyle());
    System::addClass("TITLE", new WebTitle());
    System::addClass("HR", new WebHr());
    System::addClass("B", new WebB());
    System::addClass("LINK", new WebLink());
    System::addClass("BR", new WebBr());
    System::addClass("P", new WebP());
    System::addClass("PRE", new WebPre());
    // The allocation sits inside the loop so that each name gets a prototype of its own rather
    // than sharing one object.
    for (const char* name : {"COL", "LABEL", "BUTTON"}) System::addClass(name, new Div2());
    for (const char* name : {"META", "BASE", "!DOCTYPE", "AREA"}) System::addClass(name, new NOCHILDDIV());
    // The script's definitions build on earlier names: H1 starts from DIV, DIV from DIVITEM, and
    // HEAD from FONT. DIVITEM and FONT come from registerHtmlElementClasses, so that function has
    // to run first. Without a screen there is no window item to run the script, and it is skipped.
    if (ItemRuntime::screen) windowAsItem(ItemRuntime::screen)->zml(kTagClassScript, nullptr);
}

}  // namespace

// DIVITEM and FONT are the bases that kTagClassScript derives its tags from, which is why this
// runs ahead of registerHtmlDocumentClasses. TYPESET is registered here and again in
// registerHtmlClasses.
void registerHtmlElementClasses() {
    System::addClass("DIVITEM", new Div2());
    System::addClass("FONT", new WebFont());
    System::addClass("TYPESET", new TypeSet2());
    System::addClass("TABLE", new Table());
    System::addClass("TR", new Tr());
    System::addClass("TD", new Td());
    System::addClass("A", new WebA());
    System::addClass("INPUT", new WebInput());
    System::addClass("FORM", new WebForm());
    System::addClass("SELECT", new WebSelect());
    System::addClass("OPTION", new WebOption());
    System::addClass("WEBMENU", new WebMenu());
}

void registerHtmlDocumentClasses() {
    // This comes first, so the script's FONT-based tags are defined before the second FONT below
    // is registered.
    registerHtmlClasses();
    System::addClass("HTML", new Html());
    System::addClass("BODY", new BODY());
    System::addClass("FONT", new WebFont());
}
