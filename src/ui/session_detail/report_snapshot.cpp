#include "ui/session_detail/report_snapshot.h"

#include "ui/kit/system_symbols.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>

namespace vesk {
namespace {

constexpr double snapshotContentWidth = 700;
constexpr double snapshotMargin = 24;
constexpr double snapshotScale = 2;
constexpr double snapshotCardPadding = 24;

QFont snapshotFont(double pointSize, QFont::Weight weight = QFont::Normal)
{
    QFont font;
    // Sizes in points of the page: one point is one device-independent pixel here.
    font.setPixelSize(int(std::lround(pointSize)));
    font.setWeight(weight);
    return font;
}

QFont snapshotSymbolFont(double pointSize)
{
    QFont font = snapshotFont(pointSize);
    font.setFamily(SystemSymbols::fontFamily());
    return font;
}

// Lays out and draws from top to bottom. With no painter it only measures, so one pass finds the
// height and a second one draws at that height.
class SnapshotPen {
public:
    SnapshotPen(QPainter* painter, const VeskPalette& palette)
        : painter_(painter)
        , palette_(palette)
    {
    }

    // Wrapped text at (x, y) in `width`; the height it takes.
    double text(double x, double y, double width, const QString& text, const QFont& font, const QColor& color,
                int flags = Qt::TextWordWrap)
    {
        const QFontMetricsF metrics(font);
        const QRectF bounds = metrics.boundingRect(QRectF(x, y, width, 1e6), flags | Qt::AlignLeft | Qt::AlignTop, text);
        if (painter_) {
            painter_->setFont(font);
            painter_->setPen(color);
            painter_->drawText(QRectF(x, y, width, bounds.height() + 1), flags | Qt::AlignLeft | Qt::AlignTop, text);
        }
        return bounds.height();
    }

    double lineText(double x, double y, double width, const QString& text, const QFont& font, const QColor& color,
                    Qt::Alignment align = Qt::AlignLeft)
    {
        const QFontMetricsF metrics(font);
        if (painter_) {
            painter_->setFont(font);
            painter_->setPen(color);
            const QString shown = metrics.elidedText(text, Qt::ElideRight, width);
            painter_->drawText(QRectF(x, y, width, metrics.height()), int(align | Qt::AlignTop), shown);
        }
        return metrics.height();
    }

    void fill(const QRectF& rect, double radius, const QColor& color, const QColor& stroke = QColor())
    {
        if (!painter_)
            return;
        painter_->setPen(stroke.isValid() ? QPen(stroke, 1) : QPen(Qt::NoPen));
        painter_->setBrush(color);
        painter_->drawRoundedRect(rect, radius, radius);
    }

    // A card from `y` whose content `body(x, y, width)` draws and measures.
    template <class Body>
    double card(double y, Body body)
    {
        const double x = snapshotMargin;
        const double width = snapshotContentWidth;
        // Measure first so the card's background lies under its content.
        SnapshotPen measuring(nullptr, palette_);
        const double inner = body(measuring, x + snapshotCardPadding, y + snapshotCardPadding, width - 2 * snapshotCardPadding);
        const double height = inner + 2 * snapshotCardPadding;
        fill(QRectF(x + 0.5, y + 0.5, width - 1, height - 1), 16, palette_.cardBg, palette_.separator);
        body(*this, x + snapshotCardPadding, y + snapshotCardPadding, width - 2 * snapshotCardPadding);
        return height;
    }

    // The heading of a card: a coloured stripe and the title; its height.
    double heading(double x, double y, const QString& title, const QColor& stripe)
    {
        fill(QRectF(x, y + 2, 3, 16), 2, stripe);
        return std::max(20.0, lineText(x + 11, y, snapshotContentWidth, title, snapshotFont(15, QFont::DemiBold),
                                       palette_.textPrimary));
    }

    const VeskPalette& palette() const { return palette_; }
    QPainter* painter() const { return painter_; }

private:
    QPainter* painter_;
    const VeskPalette& palette_;
};

double drawOverview(SnapshotPen& pen, const ReportSnapshotContent& c, double y)
{
    return pen.card(y, [&](SnapshotPen& p, double x, double top, double width) {
        const double textX = x + 15;
        const double textWidth = width - 15;
        double h = p.text(textX, top, textWidth, c.summary, snapshotFont(13), p.palette().textPrimary);
        h += 8;
        const double column = (textWidth - 8) / 2;
        for (int i = 0; i < c.metrics.size(); ++i) {
            const auto& metric = c.metrics.at(i);
            const double px = textX + (i % 2) * (column + 8);
            const double py = top + h + (i / 2) * 28;
            const QFont valueFont = snapshotFont(11, QFont::DemiBold);
            const QFont labelFont = snapshotFont(10);
            const double valueWidth = QFontMetricsF(valueFont).horizontalAdvance(metric.value);
            const double labelWidth = QFontMetricsF(labelFont).horizontalAdvance(metric.label);
            QColor tint = metric.color;
            tint.setAlphaF(0.14);
            p.fill(QRectF(px, py, valueWidth + labelWidth + 3 + 16, 20), 10, tint);
            p.lineText(px + 8, py + 3, valueWidth + 1, metric.value, valueFont, metric.color);
            p.lineText(px + 8 + valueWidth + 3, py + 4, labelWidth + 1, metric.label, labelFont, metric.color);
        }
        h += ((c.metrics.size() + 1) / 2) * 28 - 8;
        p.fill(QRectF(x, top, 3, h), 2, p.palette().accent);
        return h;
    });
}

double drawDistribution(SnapshotPen& pen, const ReportSnapshotContent& c, double y)
{
    return pen.card(y, [&](SnapshotPen& p, double x, double top, double width) {
        double h = p.heading(x, top, c.distributionTitle, p.palette().success);
        if (!c.distributionExpanded || c.slices.isEmpty())
            return h;
        h += 12;
        for (const auto& slice : c.slices) {
            const double rowY = top + h;
            p.lineText(x, rowY + 6, 84, slice.appName, snapshotFont(13), p.palette().textPrimary);
            const double barX = x + 84 + 8;
            const double barWidth = width - 84 - 40 - 16;
            QColor track = p.palette().textMuted;
            track.setAlphaF(0.12);
            p.fill(QRectF(barX, rowY + 8, barWidth, 12), 6, track);
            p.fill(QRectF(barX, rowY + 8, std::max(barWidth * slice.share, 4.0), 12), 6, slice.color);
            p.lineText(barX + barWidth + 8, rowY + 7, 40, slice.percentText, snapshotFont(11), p.palette().textSecondary,
                       Qt::AlignRight);
            h += 28 + 4;
        }
        return h - 4;
    });
}

double drawTimeline(SnapshotPen& pen, const ReportSnapshotContent& c, double y)
{
    return pen.card(y, [&](SnapshotPen& p, double x, double top, double width) {
        double h = p.heading(x, top, c.timelineTitle, p.palette().info);
        bool first = true;
        for (const auto& row : c.timeline) {
            h += first ? 12 : 8;
            first = false;
            const double rowY = top + h;
            const double cardX = x + 15;
            const double cardWidth = width - 15;
            const double titleHeight = QFontMetricsF(snapshotFont(13, QFont::Medium)).height();
            const double detailHeight = QFontMetricsF(snapshotFont(11)).height();
            const double rowHeight = 12 + titleHeight + 4 + detailHeight + 12;
            p.fill(QRectF(x, rowY, 3, rowHeight), 2, row.color);
            p.fill(QRectF(cardX + 0.5, rowY + 0.5, cardWidth - 1, rowHeight - 1), 12, p.palette().cardHoverBg,
                   p.palette().separator);
            p.lineText(cardX + 12, rowY + 12, cardWidth - 24 - 48, row.taskName, snapshotFont(13, QFont::Medium),
                       p.palette().textPrimary);
            p.lineText(cardX + cardWidth - 12 - 48, rowY + 13, 48, row.startText, snapshotFont(10),
                       p.palette().textSecondary, Qt::AlignRight);
            p.lineText(cardX + 12, rowY + 12 + titleHeight + 4, cardWidth - 24, row.detail, snapshotFont(11),
                       p.palette().textSecondary);
            h += rowHeight;
        }
        return h;
    });
}

double drawInsights(SnapshotPen& pen, const ReportSnapshotContent& c, double y)
{
    return pen.card(y, [&](SnapshotPen& p, double x, double top, double width) {
        double h = p.heading(x, top, c.insightsTitle, p.palette().analysis);
        const QFont caption = snapshotFont(11);
        for (const auto& list : c.insights) {
            if (list.items.isEmpty())
                continue;
            h += 12;
            h += p.text(x, top + h, width, list.heading, caption, p.palette().textSecondary);
            for (const QString& item : list.items) {
                h += 4;
                p.lineText(x, top + h + 2, 14, SystemSymbols::glyphFor(list.symbol), snapshotSymbolFont(10),
                           p.palette().textSecondary);
                h += p.text(x + 20, top + h, width - 20, item, caption, p.palette().textSecondary);
            }
        }
        if (!c.confidenceLine.isEmpty()) {
            h += 12;
            h += p.text(x, top + h, width, c.confidenceLine, caption, p.palette().textSecondary);
        }
        return h;
    });
}

double drawReport(SnapshotPen& pen, const ReportSnapshotContent& c)
{
    double y = snapshotMargin;
    QFont titleFont = snapshotFont(28, QFont::Bold);
    y += pen.lineText(snapshotMargin, y, snapshotContentWidth, c.title, titleFont, pen.palette().textPrimary);
    y += 4;
    y += pen.lineText(snapshotMargin, y, snapshotContentWidth, c.subtitle, snapshotFont(13), pen.palette().textSecondary);
    if (!c.hasData) {
        y += 24 + 32;
        y += pen.lineText(snapshotMargin, y, snapshotContentWidth, SystemSymbols::glyphFor(QStringLiteral("brain.head.profile")),
                          snapshotSymbolFont(40), pen.palette().textSecondary, Qt::AlignHCenter);
        y += 12;
        y += pen.lineText(snapshotMargin, y, snapshotContentWidth, c.emptyTitle, snapshotFont(15, QFont::DemiBold),
                          pen.palette().textSecondary, Qt::AlignHCenter);
        return y + 32 + snapshotMargin;
    }
    y += 24;
    y += drawOverview(pen, c, y);
    y += 24;
    y += drawDistribution(pen, c, y);
    y += 24;
    y += drawTimeline(pen, c, y);
    if (!c.insightsTitle.isEmpty()) {
        y += 24;
        y += drawInsights(pen, c, y);
    }
    return y + snapshotMargin;
}

} // namespace

QImage renderReportSnapshot(const ReportSnapshotContent& content, const VeskPalette& palette)
{
    SnapshotPen measuring(nullptr, palette);
    const double height = std::ceil(drawReport(measuring, content));
    const double width = snapshotContentWidth + 2 * snapshotMargin;
    QImage image(int(width * snapshotScale), int(height * snapshotScale), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    image.setDevicePixelRatio(snapshotScale);
    image.fill(palette.windowBg);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    SnapshotPen pen(&painter, palette);
    drawReport(pen, content);
    painter.end();
    return image;
}

std::optional<QByteArray> reportPdf(const QImage& image)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return std::nullopt;
    const QSizeF points(image.width() / snapshotScale, image.height() / snapshotScale);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(int(72 * snapshotScale));
        writer.setPageLayout(QPageLayout(QPageSize(points, QPageSize::Point), QPageLayout::Portrait, QMarginsF(),
                                         QPageLayout::Point, QMarginsF()));
        QPainter painter;
        if (!painter.begin(&writer))
            return std::nullopt;
        // At 144 dots per inch one image pixel is one device unit.
        QImage plain = image;
        plain.setDevicePixelRatio(1);
        painter.drawImage(QRectF(0, 0, writer.width(), writer.height()), plain);
        if (!painter.end())
            return std::nullopt;
    }
    if (bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

std::optional<QByteArray> reportPng(const QImage& image)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return std::nullopt;
    return bytes;
}

} // namespace vesk
