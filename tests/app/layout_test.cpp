// How the dialogs look, measured on what they draw: the volume slider inside its frame,
// with a plain channel and its ticks, and every static text fitting its control.
#include "tests/app/app_fixture.h"

#include "platform/framework/testing.h"
#include "res/resource.h"

#include <QImage>
#include <QLabel>
#include <QSlider>

#include <string>
#include <vector>

namespace {

class Layout : public HumbirdAppTest {};

// Template positions of the tone-control dialog's "Volume" group box and of the About
// box's two credit lines.
constexpr int kVolumeBox = 14;
constexpr int kFirstCredit = 5;
constexpr int kSecondCredit = 6;

constexpr QRgb kUntouched = qRgb(255, 0, 255);

// What a widget draws by itself at a device-pixel ratio, on a colour it never paints.
QImage Ink(QWidget* w, qreal ratio)
{
    QImage image((QSizeF(w->size()) * ratio).toSize(), QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(kUntouched);
    w->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

// The bounding box of the pixels inside within that pass the test (device pixels).
template <class Test>
QRect InkBounds(const QImage& image, const QRect& within, Test test)
{
    QRect bounds;
    const QRect area = within & image.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (test(image.pixel(x, y)))
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

bool Drawn(QRgb p) { return p != kUntouched; }
bool Dark(QRgb p) { return p != kUntouched && qGray(p) < 128; }

// The thumb's rectangle, where the mouse takes it.
QRect Thumb(QSlider* slider) { return AfxTrackbarThumb(AfxHandleFromWidget(slider)); }

// The slider's drawing (thumb at the top and at the bottom, at 96 and 144 dpi) keeps a
// pixel clear of its own rectangle's edges, lies below the line of the "Volume" frame,
// and never meets the title's letters.
TEST_F(Layout, TheVolumeSliderIsDrawnInsideItsFrame)
{
    Run([this] {
        QSlider* slider = VolumeSlider();
        QWidget* box = AfxControlAt(m_dlg->GetSafeHwnd(), kVolumeBox);
        ASSERT_NE(box, nullptr);
        for (const qreal ratio : {1.0, 1.5}) {
            const QImage frame = Ink(box, ratio);
            // The frame's top line, right of the title.
            const int probe = frame.width() - static_cast<int>(4 * ratio);
            const QRect line = InkBounds(frame, QRect(probe, 0, 1, frame.height()), Drawn);
            ASSERT_FALSE(line.isNull()) << "no frame drawn";
            // The title's letters: dark, inside the frame's sides, down to a line below it.
            const int side = static_cast<int>(3 * ratio);
            const QRect title = InkBounds(
                frame, QRect(side, 0, frame.width() - 2 * side, line.top() + static_cast<int>(box->fontMetrics().height() * ratio)),
                Dark);
            ASSERT_FALSE(title.isNull()) << "no title drawn";
            const QPoint offset = (QPointF(slider->pos() - box->pos()) * ratio).toPoint();
            for (const int pos : {0, 85}) {
                const std::string label = "at " + std::to_string(ratio) + "x, position " + std::to_string(pos);
                m_dlg->m_sliderVolume.SetPos(pos);
                const QImage image = Ink(slider, ratio);
                const QRect ink = InkBounds(image, image.rect(), Drawn);
                ASSERT_FALSE(ink.isNull()) << label;
                EXPECT_TRUE(image.rect().adjusted(1, 1, -1, -1).contains(ink))
                    << label << ": drawn to the edge of its rectangle";
                const QRect inBox = ink.translated(offset);
                EXPECT_GT(inBox.top(), line.top() + 1) << label << ": above the frame's line";
                EXPECT_GT(inBox.top(), title.bottom() + 1) << label << ": touches the title";
            }
        }
    });
}

// The channel is plain: with the thumb at the top and at the bottom, every pixel of the
// channel that neither thumb covers is the same, so nothing fills it with the level.
TEST_F(Layout, TheSliderChannelHasNoFill)
{
    Run([this] {
        QSlider* slider = VolumeSlider();
        m_dlg->m_sliderVolume.SetPos(0);
        const QImage top = Ink(slider, 1.0);
        const QRect topThumb = Thumb(slider).adjusted(0, -2, 0, 2);
        m_dlg->m_sliderVolume.SetPos(85);
        const QImage bottom = Ink(slider, 1.0);
        const QRect bottomThumb = Thumb(slider).adjusted(0, -2, 0, 2);
        ASSERT_LT(topThumb.bottom(), bottomThumb.top());
        int compared = 0;
        for (int y = 0; y < top.height(); ++y) {
            if ((y >= topThumb.top() && y <= topThumb.bottom()) || (y >= bottomThumb.top() && y <= bottomThumb.bottom()))
                continue;
            for (int x = topThumb.left(); x <= topThumb.right(); ++x) {
                EXPECT_EQ(top.pixel(x, y), bottom.pixel(x, y)) << "at " << x << ", " << y;
                compared += top.pixel(x, y) != kUntouched;
            }
        }
        EXPECT_GT(compared, bottomThumb.top() - topThumb.bottom()) << "no channel between the thumbs";
    });
}

// Ticks on both sides, beside the thumb's centre at 0, 17, 34, 51, 68 and 85, and none
// half-way between two of them.
TEST_F(Layout, TheSliderTicksStandEverySeventeenPositionsOnBothSides)
{
    Run([this] {
        QSlider* slider = VolumeSlider();
        for (int pos = 0; pos <= 85; pos += 17) {
            for (const int at : {pos, pos + 8}) {
                if (at > 85)
                    continue;
                m_dlg->m_sliderVolume.SetPos(at);
                const QRect thumb = Thumb(slider);
                const int row = thumb.center().y();
                const QImage image = Ink(slider, 1.0);
                const QRect left = InkBounds(image, QRect(0, row, thumb.left(), 1), Dark);
                const QRect right = InkBounds(image, QRect(thumb.right() + 1, row, image.width(), 1), Dark);
                const bool tick = at == pos;
                EXPECT_EQ(!left.isNull(), tick) << "left of position " << at;
                EXPECT_EQ(!right.isNull(), tick) << "right of position " << at;
            }
        }
        m_dlg->m_sliderVolume.SetPos(20);
    });
}

// The static texts of a dialog, each with its template position.
std::vector<std::pair<int, QLabel*>> StaticTexts(HWND hDialog)
{
    std::vector<std::pair<int, QLabel*>> texts;
    for (int i = 0; QWidget* w = AfxControlAt(hDialog, i); ++i)
        if (auto* l = qobject_cast<QLabel*>(w); l && !l->text().isEmpty())
            texts.emplace_back(i, l);
    return texts;
}

// Each static text, laid out as its control lays it out (wrapped at its width), fits
// inside the control whole, with its margin on every side.
void ExpectTextsFit(HWND hDialog, const char* dialog)
{
    const auto texts = StaticTexts(hDialog);
    EXPECT_FALSE(texts.empty()) << dialog;
    for (const auto& [index, label] : texts) {
        const int margin = label->margin();
        const QRect room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
        const QRect needed = label->fontMetrics().boundingRect(
            QRect(0, 0, room.width(), 10000), static_cast<int>(label->alignment()) | Qt::TextWordWrap, label->text());
        EXPECT_LE(needed.width(), room.width()) << dialog << " control " << index << " \"" << label->text().toStdString()
                                                << "\"";
        EXPECT_LE(needed.height(), room.height()) << dialog << " control " << index << " \""
                                                  << label->text().toStdString() << "\"";
    }
}

TEST_F(Layout, EveryStaticTextOfBothDialogsFitsItsControl)
{
    Run([this] {
        ExpectTextsFit(m_dlg->GetSafeHwnd(), "tone-control dialog");
        bool seen = false;
        WhenNextModal([&](QWidget* w) {
            seen = true;
            ExpectTextsFit(AfxHandleFromWidget(w), "About box");
            CWnd::FromHandle(AfxHandleFromWidget(w))->SendMessage(WM_COMMAND, IDCANCEL);
        });
        ChooseMenuItem("About Humbird...");
        EXPECT_TRUE(seen);
    });
}

// The two credit lines, each centred in its control, start within a pixel of each other,
// as the template's widths lay them out.
TEST_F(Layout, TheCreditLinesStartInLine)
{
    Run([this] {
        bool seen = false;
        WhenNextModal([&](QWidget* w) {
            seen = true;
            const HWND h = AfxHandleFromWidget(w);
            int starts[2] = {};
            int n = 0;
            for (const int index : {kFirstCredit, kSecondCredit}) {
                QWidget* line = AfxControlAt(h, index);
                ASSERT_NE(line, nullptr);
                const QImage image = Ink(line, 1.0);
                const QRect ink = InkBounds(image, image.rect(), Dark);
                ASSERT_FALSE(ink.isNull()) << "credit line " << index << " draws nothing";
                starts[n++] = line->x() + ink.left();
            }
            EXPECT_NEAR(starts[0], starts[1], 1) << "the credit lines start at " << starts[0] << " and " << starts[1];
            CWnd::FromHandle(h)->SendMessage(WM_COMMAND, IDCANCEL);
        });
        ChooseMenuItem("About Humbird...");
        EXPECT_TRUE(seen);
    });
}

}  // namespace
