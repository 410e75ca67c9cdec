/*
 * Reads and writes the window rectangle and three column widths in the "Windows" group of a
 * QSettings store, each value under its own key.
 */
#include "ui/window_geometry.h"

namespace tarvex {

namespace {

// Pairs a store key with a pointer to a WindowGeometry member, so that reading and writing share
// one table.
struct Field {
    const char* key;
    int WindowGeometry::*member;
};

constexpr Field RectFields[] = {{"Left", &WindowGeometry::left},
                                {"Top", &WindowGeometry::top},
                                {"Right", &WindowGeometry::right},
                                {"Bottom", &WindowGeometry::bottom}};
constexpr const char* WidthKeys[] = {"Width0", "Width1", "Width2"};

} // namespace

WindowGeometry ReadWindowGeometry(QSettings& store) {
    WindowGeometry geometry;
    store.beginGroup("Windows");
    for (const Field& field : RectFields)
        geometry.*field.member = store.value(field.key, geometry.*field.member).toInt();
    for (int i = 0; i < 3; ++i)
        geometry.columnWidths[i] = store.value(WidthKeys[i], geometry.columnWidths[i]).toInt();
    store.endGroup();
    return geometry;
}

void WriteWindowGeometry(QSettings& store, const WindowGeometry& geometry) {
    store.beginGroup("Windows");
    for (const Field& field : RectFields)
        store.setValue(field.key, geometry.*field.member);
    for (int i = 0; i < 3; ++i)
        store.setValue(WidthKeys[i], geometry.columnWidths[i]);
    store.endGroup();
    store.sync();
}

} // namespace tarvex
