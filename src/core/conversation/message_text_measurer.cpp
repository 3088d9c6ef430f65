#include "core/conversation/message_text_measurer.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace vesk {

MessageTextMeasurer::MessageTextMeasurer()
    : document_(std::make_unique<QTextDocument>())
{
    document_->setDocumentMargin(0);
}

MessageTextMeasurer::~MessageTextMeasurer() = default;

void MessageTextMeasurer::setText(const MessageAttributedText& text)
{
    document_ = text.toDocument();
    document_->setDocumentMargin(0);
    sizes_.clear();
}

double MessageTextMeasurer::resolvedWidth(std::optional<double> width, double fallback)
{
    return width && std::isfinite(*width) && *width > 0 ? *width : fallback;
}

QSizeF MessageTextMeasurer::fittingSize(std::optional<double> proposedWidth, const QFont& font, double fallbackWidth)
{
    QSizeF size = measuredSize(resolvedWidth(proposedWidth, fallbackWidth));
    const QFontMetricsF metrics(font);
    size.setHeight(std::max(size.height(), std::ceil(metrics.ascent() + metrics.descent() + metrics.leading())));
    return size;
}

double MessageTextMeasurer::height(double width, double minimum)
{
    const double measured = measuredSize(std::isfinite(width) && width > 0 ? width : defaultWrapWidth).height();
    return std::max(measured, minimum);
}

QSizeF MessageTextMeasurer::usedSize(double width)
{
    ++layoutPasses_;
    document_->setTextWidth(width);
    return QSizeF(document_->idealWidth(), document_->documentLayout()->documentSize().height());
}

QSizeF MessageTextMeasurer::measuredSize(double width)
{
    const auto cached = sizes_.constFind(width);
    if (cached != sizes_.constEnd())
        return *cached;

    const QSizeF used = usedSize(width);
    const double fitted = std::max(std::ceil(used.width()) + 4, 1.0);
    double height = std::ceil(used.height());
    double resultWidth = width;
    if (fitted < width) {
        // A line may wrap differently at the narrower width: take the taller of the two.
        height = std::max(height, std::ceil(usedSize(fitted).height()));
        resultWidth = fitted;
    }
    const QSizeF result(resultWidth, height + 2);
    if (sizes_.size() >= maxCachedWidths)
        sizes_.clear();
    sizes_.insert(width, result);
    return result;
}

} // namespace vesk
