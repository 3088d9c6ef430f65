#include "ui/chat/selectable_message_text_coordinator.h"

#include "core/conversation/message_text_blocks.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QQuickTextDocument>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

namespace vesk {

namespace {

// A web address as the model writes it in running text; what ends a sentence around it is not
// part of it.
const QRegularExpression& linkPattern()
{
    static const QRegularExpression pattern(QStringLiteral("https?://[^\\s<>\"'`]+"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

bool endsALink(QChar c)
{
    // Latin punctuation, then the full-width 。，；：！？）】」』、
    static const QString trailing =
        QStringLiteral(".,;:!?)]}>*\u3002\uFF0C\uFF1B\uFF1A\uFF01\uFF1F\uFF09\u3011\u300D\u300F\u3001");
    return trailing.contains(c);
}

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

} // namespace

SelectableMessageTextCoordinator::SelectableMessageTextCoordinator(QObject* parent)
    : QObject(parent)
{
}

void SelectableMessageTextCoordinator::componentComplete()
{
    complete_ = true;
    applyText();
}

void SelectableMessageTextCoordinator::setDocument(QQuickTextDocument* document)
{
    if (document == document_)
        return;
    document_ = document;
    emit documentChanged();
    applyText();
}

void SelectableMessageTextCoordinator::setContent(const QVariantList& content)
{
    const QString text = content.value(0).toString();
    const bool renders = content.value(1).toBool();
    if (text == text_ && renders == rendersMarkdown_)
        return;
    // The width the text takes follows from its kind and its own measure. Both are settled, and
    // the view resized to them, while the document is empty: the new text is then laid out once,
    // at its width.
    const double natural = measure(text, renders, font_);
    const bool resizes = renders != rendersMarkdown_ || natural != naturalWidth_;
    if (resizes && textDocument() && complete_) {
        textDocument()->clear();
        applied_.reset();
    }
    text_ = text;
    rendersMarkdown_ = renders;
    emit contentChanged();
    if (natural != naturalWidth_) {
        naturalWidth_ = natural;
        emit naturalWidthChanged();
    }
    applyText();
}

void SelectableMessageTextCoordinator::setFont(const QFont& font)
{
    if (font == font_)
        return;
    font_ = font;
    emit fontChanged();
    const double natural = measure(text_, rendersMarkdown_, font_);
    if (natural != naturalWidth_) {
        naturalWidth_ = natural;
        emit naturalWidthChanged();
    }
    applyText();
}

double SelectableMessageTextCoordinator::measure(const QString& text, bool rendersMarkdown, const QFont& font)
{
    if (rendersMarkdown)
        return 0;
    const QFontMetricsF metrics(font);
    double widest = 0;
    for (const QString& line : text.split(u'\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

void SelectableMessageTextCoordinator::setColor(const QColor& color)
{
    if (color == color_)
        return;
    color_ = color;
    emit colorChanged();
    applyText();
}

void SelectableMessageTextCoordinator::setLinkColor(const QColor& color)
{
    if (color == linkColor_)
        return;
    linkColor_ = color;
    emit linkColorChanged();
    applyText();
}

void SelectableMessageTextCoordinator::setRevealedCount(int count)
{
    count = std::max(count, -1);
    if (count == revealedCount_)
        return;
    revealedCount_ = count;
    emit revealedCountChanged();
    applyReveal();
}

QTextDocument* SelectableMessageTextCoordinator::textDocument() const
{
    return document_ ? document_->textDocument() : nullptr;
}

void SelectableMessageTextCoordinator::applyText()
{
    // Until the view is complete its properties arrive one by one: the text is written once,
    // with all of them.
    QTextDocument* document = textDocument();
    if (!complete_ || !document)
        return;
    const Applied wanted{text_, rendersMarkdown_, font_, color_, linkColor_};
    if (applied_ == wanted && appliedDocument_ == document) {
        applyReveal();
        return;
    }
    document->setUndoRedoEnabled(false);
    document->setDocumentMargin(0);
    if (rendersMarkdown_) {
        const QStringList blocks = MessageTextBlocks::blocks(text_, maxCharactersPerBlock);
        const MessageAttributedText attributed = MessageTextBlocks::attributedText(blocks, font_, color_, true);
        QTextCursor edit(document);
        edit.beginEditBlock();
        attributed.fill(*document);
        markLinks(*document);
        edit.endEditBlock();
    } else {
        // Plain rendering is the whole text in the base font and colour, no paragraph style:
        // exactly what the view's own font and colour draw, so the text goes in as plain text.
        document->setDefaultFont(font_);
        document->setPlainText(text_);
    }
    ++documentWrites_;
    applied_ = wanted;
    appliedDocument_ = document;
    // The new text has no reveal drawn on it yet, whatever the count.
    appliedRevealedCount_ = -2;
    applyReveal();
}

void SelectableMessageTextCoordinator::markLinks(QTextDocument& document) const
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QString line = block.text();
        for (QRegularExpressionMatchIterator it = linkPattern().globalMatch(line); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            qsizetype length = match.capturedLength();
            while (length > 0 && endsALink(line.at(match.capturedStart() + length - 1)))
                --length;
            if (length <= int(QStringLiteral("https://").size()))
                continue;
            QTextCursor cursor(&document);
            cursor.setPosition(block.position() + int(match.capturedStart()) + 1);
            // Code (inline or fenced) keeps its addresses as typed.
            if (cursor.charFormat().background().style() != Qt::NoBrush)
                continue;
            cursor.setPosition(block.position() + int(match.capturedStart()));
            cursor.setPosition(block.position() + int(match.capturedStart() + length), QTextCursor::KeepAnchor);
            QTextCharFormat link;
            link.setAnchor(true);
            link.setAnchorHref(line.mid(match.capturedStart(), length));
            link.setForeground(linkColor_);
            link.setFontUnderline(true);
            cursor.mergeCharFormat(link);
        }
    }
}

void SelectableMessageTextCoordinator::applyReveal()
{
    QTextDocument* document = textDocument();
    if (!document || !applied_ || appliedDocument_ != document || revealedCount_ == appliedRevealedCount_)
        return;
    appliedRevealedCount_ = revealedCount_;
    // The view's "temporary" colours: formats of each block's layout, which change how the text is
    // drawn and nothing else (not the document, the layout's size, the selection or a copy).
    const int length = document->characterCount() - 1;
    const int revealed = revealedCount_ < 0 ? length : std::min(revealedCount_, length);
    const int faintEnd = std::min(length, revealed + softEdgeLength);
    QTextCharFormat faint;
    faint.setForeground(withAlpha(color_, softEdgeOpacity));
    QTextCharFormat hidden;
    hidden.setForeground(QColor(Qt::transparent));
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const int start = block.position();
        const int end = start + block.length() - 1;
        QList<QTextLayout::FormatRange> formats;
        const auto add = [&](int from, int to, const QTextCharFormat& format) {
            from = std::max(from, start);
            to = std::min(to, end);
            if (to > from)
                formats.append({from - start, to - from, format});
        };
        add(revealed, faintEnd, faint);
        add(faintEnd, length, hidden);
        QTextLayout* layout = block.layout();
        if (!layout || layout->formats() == formats)
            continue;
        layout->setFormats(formats);
        document->markContentsDirty(start, block.length());
        // The view redraws a block when its layout says the block changed (as a highlighter's
        // colours do); a document whose text is unchanged tells it nothing else.
        if (QAbstractTextDocumentLayout* documentLayout = document->documentLayout())
            emit documentLayout->updateBlock(block);
    }
}

} // namespace vesk
