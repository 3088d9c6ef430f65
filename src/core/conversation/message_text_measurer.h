#pragma once

#include "core/conversation/message_attributed_text.h"

#include <QFont>
#include <QMap>
#include <QSizeF>

#include <memory>
#include <optional>

class QTextDocument;

namespace vesk {

// Answers how wide and tall a message's text is when wrapped at a given width, with a text layout
// of its own (never the visible view's), and remembers the answer per width. One per message view;
// main thread only.
class MessageTextMeasurer {
public:
    static constexpr double defaultWrapWidth = 520.0;
    static constexpr qsizetype maxCachedWidths = 64;

    MessageTextMeasurer();
    ~MessageTextMeasurer();
    MessageTextMeasurer(const MessageTextMeasurer&) = delete;
    MessageTextMeasurer& operator=(const MessageTextMeasurer&) = delete;

    // Replaces the text and forgets every measured size, always.
    void setText(const MessageAttributedText& text);
    // The size at the proposed width (when present, finite and above 0, else at the fallback),
    // its height at least one line of `font`.
    QSizeF fittingSize(std::optional<double> proposedWidth, const QFont& font, double fallbackWidth);
    // The height at `width` (520 when the width is not finite and above 0), at least `minimum`.
    double height(double width, double minimum);
    static double resolvedWidth(std::optional<double> width, double fallback);

    // Diagnostics for tests: how many layout passes ran, and how many widths are remembered.
    int layoutPasses() const { return layoutPasses_; }
    qsizetype cachedWidths() const { return sizes_.size(); }

private:
    QSizeF measuredSize(double width);
    QSizeF usedSize(double width);

    std::unique_ptr<QTextDocument> document_;
    QMap<double, QSizeF> sizes_;
    int layoutPasses_ = 0;
};

} // namespace vesk
