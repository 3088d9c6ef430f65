#pragma once

#include "core/conversation/message_attributed_text.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickTextDocument>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QTextDocument;

namespace vesk {

// Keeps the document of a read-only TextEdit showing one message: the text cut into blocks and
// rendered by MessageTextBlocks (a reply through the chat's Markdown subset, the user's own words
// plainly), its http and https links marked for the view to open through Vesk's own handler, and
// the step-by-step reveal of a new reply drawn over it. The text goes into the document as plain
// runs with their formats: no markup in it is interpreted and no resource is ever loaded. The
// reveal only colours (the part not yet revealed is invisible, the next 12 characters faint), so
// the text is laid out whole from the start and the bubble keeps its size. The document is written
// again only when the text, the font, the colour or the mode change. Main thread.
class SelectableMessageTextCoordinator : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // The TextEdit's `textDocument`.
    Q_PROPERTY(QQuickTextDocument* document READ document WRITE setDocument NOTIFY documentChanged)
    // The message's text and whether it is a reply to format, as one value: a view that shows
    // another message changes both at once, and the text is written once for the pair.
    Q_PROPERTY(QVariantList content READ content WRITE setContent NOTIFY contentChanged)
    Q_PROPERTY(QString text READ text NOTIFY contentChanged)
    Q_PROPERTY(bool rendersMarkdown READ rendersMarkdown NOTIFY contentChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(QColor linkColor READ linkColor WRITE setLinkColor NOTIFY linkColorChanged)
    // The UTF-16 units of the shown text that are revealed; -1: all of it.
    Q_PROPERTY(int revealedCount READ revealedCount WRITE setRevealedCount NOTIFY revealedCountChanged)
    // The width of the widest line of plain text, unwrapped (what a bubble that hugs its text is
    // sized by); 0 for formatted text, which takes the width it is given.
    Q_PROPERTY(double naturalWidth READ naturalWidth NOTIFY naturalWidthChanged)

public:
    // Characters after the revealed part drawn faint, and how faint.
    static constexpr int softEdgeLength = 12;
    static constexpr double softEdgeOpacity = 0.45;
    static constexpr qsizetype maxCharactersPerBlock = 400;

    explicit SelectableMessageTextCoordinator(QObject* parent = nullptr);

    QQuickTextDocument* document() const { return document_; }
    void setDocument(QQuickTextDocument* document);
    QVariantList content() const { return {text_, rendersMarkdown_}; }
    // [text, rendersMarkdown]
    void setContent(const QVariantList& content);
    QString text() const { return text_; }
    bool rendersMarkdown() const { return rendersMarkdown_; }
    QFont font() const { return font_; }
    void setFont(const QFont& font);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    QColor linkColor() const { return linkColor_; }
    void setLinkColor(const QColor& color);
    int revealedCount() const { return revealedCount_; }
    void setRevealedCount(int count);
    double naturalWidth() const { return naturalWidth_; }

    void classBegin() override {}
    void componentComplete() override;

    // How often the document was written (for tests: a reveal step writes nothing).
    int documentWrites() const { return documentWrites_; }

signals:
    void documentChanged();
    void contentChanged();
    void fontChanged();
    void colorChanged();
    void linkColorChanged();
    void revealedCountChanged();
    void naturalWidthChanged();

private:
    QTextDocument* textDocument() const;
    // The widest line of plain text in `font`; 0 for formatted text.
    static double measure(const QString& text, bool rendersMarkdown, const QFont& font);
    void applyText();
    void markLinks(QTextDocument& document) const;
    void applyReveal();

    QPointer<QQuickTextDocument> document_;
    QString text_;
    bool rendersMarkdown_ = false;
    QFont font_;
    QColor color_;
    QColor linkColor_;
    int revealedCount_ = -1;
    double naturalWidth_ = 0;
    bool complete_ = false;

    // What the document shows: its inputs, and the reveal last drawn (-2: none drawn yet).
    struct Applied {
        QString text;
        bool rendersMarkdown = false;
        QFont font;
        QColor color;
        QColor linkColor;
        bool operator==(const Applied&) const = default;
    };
    std::optional<Applied> applied_;
    QPointer<QTextDocument> appliedDocument_;
    int appliedRevealedCount_ = -2;
    int documentWrites_ = 0;
};

} // namespace vesk
