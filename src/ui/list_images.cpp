/*
 * Draws the list's pictures at run time into transparent square pixmaps of ListImageSize. Row
 * states become discs filled with a colour and outlined in a darker shade of it, and sort
 * directions become grey triangles. RowImage picks a row's picture from its saved text.
 * ProgramIcon takes the icon from the resource and draws a substitute when that resource gives a
 * null icon.
 */
#include "ui/list_images.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace tarvex {

namespace {

QPixmap Disc(const QColor& colour) {
    QPixmap pixmap(ListImageSize, ListImageSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour.darker(160), 1));
    painter.setBrush(colour);
    // The half-pixel offset puts the 1-pixel outline on pixel centres. An 11-pixel disc leaves
    // about a pixel of margin in the 14-pixel square.
    painter.drawEllipse(QRectF(1.5, 1.5, 11, 11));
    return pixmap;
}

QPixmap Triangle(bool up) {
    QPixmap pixmap(ListImageSize, ListImageSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    if (up) {
        path.moveTo(7, 3);
        path.lineTo(12, 11);
        path.lineTo(2, 11);
    } else {
        path.moveTo(2, 3);
        path.lineTo(12, 3);
        path.lineTo(7, 11);
    }
    path.closeSubpath();
    painter.fillPath(path, QColor(96, 96, 96));
    return pixmap;
}

} // namespace

QIcon ListIcon(ListImage image) {
    switch (image) {
    case ImageSaved:
        return QIcon(Disc(QColor(40, 180, 60)));
    case ImageNothingSaved:
        return QIcon(Disc(QColor(240, 200, 30)));
    case ImageError:
        return QIcon(Disc(QColor(220, 40, 40)));
    case ImageUp:
        return QIcon(Triangle(true));
    case ImageDown:
        return QIcon(Triangle(false));
    }
    // Reached only for a value outside the five enumerators; the result is a null icon.
    return {};
}

// Only exact matches count, so any other text, empty included, gets the green disc.
ListImage RowImage(std::string_view savedText) {
    if (savedText == "-")
        return ImageError;
    if (savedText == "0")
        return ImageNothingSaved;
    return ImageSaved;
}

QIcon ProgramIcon() {
    QIcon icon(":/tarvex.png");
    if (!icon.isNull())
        return icon;
    // Drawn substitute: a rounded blue square with a white T-shaped mark.
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(40, 120, 200));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(4, 4, 56, 56, 10, 10);
    painter.setPen(QPen(Qt::white, 6));
    painter.drawLine(18, 20, 46, 20);
    painter.drawLine(32, 20, 32, 50);
    return QIcon(pixmap);
}

} // namespace tarvex
