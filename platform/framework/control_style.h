// How trackbars and group boxes are drawn: as the Windows controls lay them out, on the
// application's own style.
//
// A trackbar: a plain channel with no fill, a thumb and tick marks, every part inside
// the control's rectangle with a margin, sized from the control's font. A group box:
// its frame line through the middle of its title, the title breaking the line, so the
// controls a template places inside the box are inside its frame.
//
// One style object serves every such control; it belongs to the application and lives
// as long as it. User-interface thread only.
#pragma once

#include <QProxyStyle>

namespace platform::framework {

class ControlStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override;
};

// The style the framework gives its trackbars and group boxes.
QStyle* SharedControlStyle();

}  // namespace platform::framework
