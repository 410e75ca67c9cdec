/*
 * Lays out and paints a list header label whose icon follows its text. PlaceHeaderLabel turns the
 * section's rectangle, font metrics and alignment into a text rectangle and a mark rectangle.
 * HeaderMarkStyle::drawControl uses it only for header labels that carry an icon, and hands every
 * other element to the base style. The text is cut short on the right when it is wider than the
 * room the mark leaves.
 */
#include "ui/header_mark_style.h"

#include "ui/list_images.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyleOptionHeader>
#include <algorithm>

namespace tarvex {

namespace {
constexpr int MarkGap = 4;
}

HeaderLabelPlaces PlaceHeaderLabel(const QRect& area, const QString& text,
                                   const QFontMetrics& metrics, Qt::Alignment alignment,
                                   int markSize) {
    // The text may use only what the mark and its gap leave, and never less than zero. With an
    // area 100 wide and a 14-pixel mark, room is 82; a 120-wide text gets 82, so the group is 100
    // wide.
    const int room = std::max(0, area.width() - markSize - MarkGap);
    const int textWidth = std::min(metrics.horizontalAdvance(text), room);
    const int groupWidth = textWidth + MarkGap + markSize;
    int left = area.left();
    if (alignment & Qt::AlignRight)
        left = area.right() + 1 - groupWidth;
    else if (alignment & Qt::AlignHCenter)
        left = area.left() + (area.width() - groupWidth) / 2;
    // A group wider than the area starts at its left edge instead of before it. With a
    // right-aligned group 18 wide in an area 10 wide, left would otherwise be 8 pixels out.
    left = std::max(left, area.left());
    HeaderLabelPlaces places;
    places.text = QRect(left, area.top(), textWidth, area.height());
    // The mark is centred vertically in the section.
    places.mark = QRect(left + textWidth + MarkGap, area.top() + (area.height() - markSize) / 2,
                        markSize, markSize);
    return places;
}

void HeaderMarkStyle::drawControl(ControlElement element, const QStyleOption* option,
                                  QPainter* painter, const QWidget* widget) const {
    const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option);
    if (element != CE_HeaderLabel || !header || header->icon.isNull()) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    // Measured with the painter's font: the header may have made it bold.
    const QFontMetrics metrics = painter->fontMetrics();
    const HeaderLabelPlaces places =
        PlaceHeaderLabel(header->rect, header->text, metrics, header->textAlignment, ListImageSize);
    // Elided only when the full text does not fit.
    const QString text =
        metrics.horizontalAdvance(header->text) <= places.text.width()
            ? header->text
            : metrics.elidedText(header->text, Qt::ElideRight, places.text.width());
    const bool enabled = (header->state & State_Enabled) != 0;
    // The rectangle already holds the header's alignment, so the text is drawn left-aligned inside
    // it.
    proxy()->drawItemText(painter, places.text, Qt::AlignLeft | Qt::AlignVCenter, header->palette,
                          enabled, text, QPalette::ButtonText);
    header->icon.paint(painter, places.mark, Qt::AlignCenter,
                       enabled ? QIcon::Normal : QIcon::Disabled);
}

} // namespace tarvex
