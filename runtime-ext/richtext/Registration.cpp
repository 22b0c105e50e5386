/*
 * Creates one object for each name and passes it to System::addClass; Character gets no name here.
 */
#include "richtext/Registration.h"

#include "core/system/System.h"
#include "richtext/Character.h"
#include "richtext/RichEdit.h"
#include "richtext/Typeset.h"

void registerRichTextClasses() {
    System::addClass("myBR", new myBR());
    System::addClass("mytypeset", new Typeset());
    System::addClass("myrichedit", new RichEdit());
}
