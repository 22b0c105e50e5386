#pragma once
// The classroom column on GTK (the right-hand pane): a fixed container whose children the column's
// layout places, painted in the skin's colours and pictures.
#include <gtk/gtk.h>

#include <memory>

#include "FrontEnd.h"

namespace classroom::gtkui {

// The column's widgets inside parent (a box it fills); the second web view is made by makeView.
std::unique_ptr<ColumnSurface> makeColumn(
    GtkWidget* parent, ColumnActions& actions,
    std::function<std::unique_ptr<platform::web::View>(GtkWidget* container, platform::web::ViewListener*)> makeView);

// The logo window: a `CLogoStatic` with the strip's first frame (of frames), drawn in an area of that
// size (centred at its top, magenta transparent, so the column's background shows through).
GtkWidget* makeLogo(const char* gbkFile, int frames, int width, int height);

}  // namespace classroom::gtkui
