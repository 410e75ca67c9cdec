// Draws a list header's sort mark to the right of its text, where the user
// reads it after the column's name (Qt's styles put a section's icon left).
#pragma once

#include <QProxyStyle>
#include <QRect>

class QFontMetrics;

namespace tarvex {

struct HeaderLabelPlaces {
    QRect text;
    QRect mark;
};

// Where a header label with a mark of `markSize` goes inside `area`: the text
// at its alignment in what the mark leaves, the mark just after the text.
HeaderLabelPlaces PlaceHeaderLabel(const QRect& area, const QString& text,
                                   const QFontMetrics& metrics, Qt::Alignment alignment,
                                   int markSize);

class HeaderMarkStyle : public QProxyStyle {
  public:
    using QProxyStyle::QProxyStyle;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
};

} // namespace tarvex
