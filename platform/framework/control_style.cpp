// Trackbars and group boxes drawn as the Windows controls lay them out.
#include "platform/framework/control_style.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QStyleFactory>
#include <QStyleOption>
#include <qdrawutil.h>

#include <algorithm>

namespace platform::framework {
namespace {

// The sizes of a trackbar's parts, from the height of its font (13 to 14 pixels for the
// dialogs' 8-point face at 96 dpi: a thumb of 11 x 21, ticks of 3 beside it).
struct TrackbarSizes {
    int margin;          // between the parts and the control's edges
    int thumbLength;     // along the channel; odd, so the thumb centres on a tick
    int thumbThickness;  // across the channel
    int tickLength;
    int tickGap;         // between the thumb's side and a tick
    int channelWidth;
};

TrackbarSizes SizesFor(const QFontMetrics& metrics, int across)
{
    const int unit = metrics.height();
    TrackbarSizes s{2, std::max(5, (unit * 11 / 14) | 1), 0, std::max(2, unit / 4), std::max(2, unit / 6), 4};
    const int room = across - 2 * (s.margin + s.tickGap + s.tickLength);
    s.thumbThickness = std::max(s.channelWidth + 2, std::min(unit * 3 / 2, room));
    return s;
}

// A trackbar's parts in its own coordinates. The groove is where the thumb travels: the
// toolkit maps a mouse position to a value over it, less the thumb's length.
struct TrackbarParts {
    TrackbarSizes size;
    QRect groove;
    QRect thumb;
    QRect channel;
    int span;  // pixels the thumb moves over the whole range
    bool vertical;
    // A rectangle given along and across the channel.
    QRect Place(const QRect& in, int along, int alongLength, int across, int acrossLength) const
    {
        return vertical ? QRect(in.x() + across, in.y() + along, acrossLength, alongLength)
                        : QRect(in.x() + along, in.y() + across, alongLength, acrossLength);
    }
};

TrackbarParts PartsOf(const QStyleOptionSlider& o)
{
    TrackbarParts p;
    p.vertical = o.orientation == Qt::Vertical;
    const int along = p.vertical ? o.rect.height() : o.rect.width();
    const int across = p.vertical ? o.rect.width() : o.rect.height();
    p.size = SizesFor(o.fontMetrics, across);
    const TrackbarSizes& s = p.size;
    const int travel = std::max(s.thumbLength, along - 2 * s.margin);
    p.span = travel - s.thumbLength;
    const int offset = QStyle::sliderPositionFromValue(o.minimum, o.maximum, o.sliderPosition, p.span, o.upsideDown);
    const int thumbAcross = (across - s.thumbThickness) / 2;
    p.groove = p.Place(o.rect, s.margin, travel, 0, across);
    p.thumb = p.Place(o.rect, s.margin + offset, s.thumbLength, thumbAcross, s.thumbThickness);
    // From just before the thumb's centre at one end to just past it at the other.
    p.channel = p.Place(o.rect, s.margin + s.thumbLength / 2 - 2, p.span + 5, (across - s.channelWidth) / 2,
                        s.channelWidth);
    return p;
}

// A tick at value v on the enabled sides: a short line beside the thumb's path.
void DrawTick(QPainter* painter, const QStyleOptionSlider& o, const TrackbarParts& p, int v)
{
    const TrackbarSizes& s = p.size;
    const int at = s.margin + s.thumbLength / 2 +
                   QStyle::sliderPositionFromValue(o.minimum, o.maximum, v, p.span, o.upsideDown);
    const int across = p.vertical ? o.rect.width() : o.rect.height();
    const int thumbAcross = (across - s.thumbThickness) / 2;
    const bool before = o.tickPosition == QSlider::TicksBothSides || o.tickPosition == QSlider::TicksAbove;
    const bool after = o.tickPosition == QSlider::TicksBothSides || o.tickPosition == QSlider::TicksBelow;
    if (before)
        painter->fillRect(p.Place(o.rect, at, 1, thumbAcross - s.tickGap - s.tickLength, s.tickLength),
                          o.palette.windowText());
    if (after)
        painter->fillRect(p.Place(o.rect, at, 1, thumbAcross + s.thumbThickness + s.tickGap, s.tickLength),
                          o.palette.windowText());
}

// Ticks at the minimum, at every interval after it, and at the maximum.
void DrawTicks(QPainter* painter, const QStyleOptionSlider& o, const TrackbarParts& p)
{
    if (o.tickPosition == QSlider::NoTicks)
        return;
    const int interval = o.tickInterval > 0 ? o.tickInterval : std::max(1, o.pageStep);
    for (long long v = o.minimum; v < o.maximum; v += interval)
        DrawTick(painter, o, p, static_cast<int>(v));
    DrawTick(painter, o, p, o.maximum);
}

QFontMetrics MetricsOf(const QStyleOption* option, const QWidget* widget)
{
    if (option)
        return option->fontMetrics;
    return widget ? widget->fontMetrics() : QFontMetrics(QApplication::font());
}

// A group box's title: at its top, indented by half a line, as wide as its text.
QRect GroupBoxLabel(const QStyleOptionGroupBox& g)
{
    const QFontMetrics& m = g.fontMetrics;
    if (g.text.isEmpty())
        return QRect(g.rect.left(), g.rect.top(), 0, m.height());
    return QRect(g.rect.left() + m.height() / 2, g.rect.top(), m.horizontalAdvance(g.text) + 2, m.height());
}

}  // namespace

int ControlStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
    switch (metric) {
    case PM_SliderLength:
        return SizesFor(MetricsOf(option, widget), 0).thumbLength;
    case PM_SliderSpaceAvailable:
        if (slider)
            return PartsOf(*slider).span;
        break;
    default:
        break;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

QRect ControlStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                                   const QWidget* widget) const
{
    if (const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option); slider && control == CC_Slider) {
        const TrackbarParts p = PartsOf(*slider);
        switch (part) {
        case SC_SliderGroove:
            return p.groove;
        case SC_SliderHandle:
            return p.thumb;
        case SC_SliderTickmarks:
            return slider->rect;
        default:
            break;
        }
    }
    if (const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option); box && control == CC_GroupBox) {
        switch (part) {
        case SC_GroupBoxFrame:
            return box->rect.adjusted(0, box->fontMetrics.height() / 2, 0, 0);
        case SC_GroupBoxLabel:
            return GroupBoxLabel(*box);
        case SC_GroupBoxContents:
            return box->rect.adjusted(1, box->fontMetrics.height(), -1, -1);
        default:
            break;
        }
    }
    return QProxyStyle::subControlRect(control, option, part, widget);
}

void ControlStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                      const QWidget* widget) const
{
    if (const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option); slider && control == CC_Slider) {
        const TrackbarParts p = PartsOf(*slider);
        if (slider->subControls & SC_SliderGroove)
            qDrawShadePanel(painter, p.channel, slider->palette, true, 1, nullptr);
        if (slider->subControls & SC_SliderTickmarks)
            DrawTicks(painter, *slider, p);
        if (slider->subControls & SC_SliderHandle) {
            QStyleOptionSlider thumb = *slider;
            thumb.subControls = SC_SliderHandle;
            QProxyStyle::drawComplexControl(control, &thumb, painter, widget);
        }
        return;
    }
    if (const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option); box && control == CC_GroupBox) {
        if (box->subControls & SC_GroupBoxFrame) {
            // An etched line, broken where the title stands.
            painter->save();
            if (!box->text.isEmpty())
                painter->setClipRegion(QRegion(box->rect) - QRegion(GroupBoxLabel(*box).adjusted(-2, 0, 2, 0)));
            qDrawShadeRect(painter, subControlRect(control, box, SC_GroupBoxFrame, widget), box->palette, true, 1);
            painter->restore();
        }
        QStyleOptionGroupBox part = *box;
        part.subControls = box->subControls & SC_GroupBoxLabel;
        QProxyStyle::drawComplexControl(control, &part, painter, widget);
        return;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

QStyle* SharedControlStyle()
{
    static QPointer<ControlStyle> style;
    if (!style) {
        style = new ControlStyle(QStyleFactory::create(QApplication::style()->name()));
        style->setParent(qApp);
    }
    return style;
}

}  // namespace platform::framework
