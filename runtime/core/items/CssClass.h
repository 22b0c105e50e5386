#pragma once
// A CSS class of a document: property names and values in turn (name, value, name, value ...), held as
// the value of a document variable "STYLE_." + the upper-cased class name (or "STYLE_" + an upper-cased
// tag name) and applied to an element by Item2D::__addCssClass.
#include <string>
#include <vector>

#include "core/items/Param.h"

class QEL2_API CSSCLASS : public VARPT {
public:
    ~CSSCLASS() override = default;
    std::vector<std::string> list;
};
