// The window's rectangle and column widths in the per-user store
// (organisation and application "Tarvex", section "Windows").
#pragma once

#include <QSettings>

namespace tarvex {

struct WindowGeometry {
    int left = 50;
    int top = 50;
    int right = 550;
    int bottom = 270;
    int columnWidths[3] = {280, 78, 130};
};

// Missing values keep their defaults; nothing is checked for range.
WindowGeometry ReadWindowGeometry(QSettings& store);
void WriteWindowGeometry(QSettings& store, const WindowGeometry& geometry);

} // namespace tarvex
