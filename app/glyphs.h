// The program's pictures, drawn at start-up: the window icon, the glyphs of
// the zoom and More/Less buttons and the pictures of the About page.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace whorlview::glyphs {

enum class Zoom { FitView, ZoomIn, ZoomOut, OriginalSize };

QIcon window_icon();
QIcon zoom(Zoom kind);
QIcon more_settings_arrow(bool up);  // MORE_SETTINGS_ARROW_UP / _DOWN
QPixmap wsq_icon(int size);
QPixmap maker_logo();

}  // namespace whorlview::glyphs
