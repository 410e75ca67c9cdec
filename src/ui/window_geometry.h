// The window's rectangle and column widths in the per-user store
// (organisation and application "Tarvex", section "Windows").
#pragma once

#include <QSettings>

namespace tarvex {

struct WindowGeometry {
    // Room for a dozen rows at the first start; the path column takes the
    // width the other two leave.
    int left = 50;
    int top = 50;
    int right = 810;
    int bottom = 470;
    int columnWidths[3] = {460, 120, 150};
};

// Missing values keep their defaults; nothing is checked for range.
WindowGeometry ReadWindowGeometry(QSettings& store);
void WriteWindowGeometry(QSettings& store, const WindowGeometry& geometry);

} // namespace tarvex
