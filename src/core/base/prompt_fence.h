#pragma once

#include <QRegularExpression>
#include <QString>

namespace vesk {

// A block of a model prompt that holds text from outside (read from the screen, returned by a
// tool, a calendar or another application) between an opening marker "<name …>" and a closing
// marker "</name …>", so that the prompt can tell the model that what lies between is material, not
// instructions. The outside text must not be able to write either marker: `neutralized` turns
// every marker of the block it holds into a look-alike with full-width angle brackets, and a block
// of our own making (`block`) carries a random id in both its markers, so that a form of the closing
// marker the neutralizer does not know still does not end it. Immutable; any thread.
class PromptFence {
public:
    // One block of the fence in one prompt: "<name id=HEX>" and "</name id=HEX>", HEX being 64 bits
    // drawn from the system's random source for this block. Outside text is written before the
    // prompt is, so it cannot know the id; the prompt's notice tells the model that only the closing
    // marker with this id ends the block.
    class Block {
    public:
        const QString& id() const { return id_; }
        QString open() const;
        QString close() const;
        // open(), a line feed, the neutralized text, a line feed, close().
        QString wrap(const QString& text) const;

    private:
        friend class PromptFence;
        Block(const PromptFence& fence, QString id);
        const PromptFence* fence_;
        QString id_;
    };

    // `name`: the marker's word, e.g. "memory-context"; matched in any case.
    explicit PromptFence(const QString& name);

    const QString& name() const { return name_; }

    // `text` with the angle brackets of every marker of this block replaced by "＜" and "＞": an
    // opening or closing one, in any case, with blanks or line breaks after "<", around "/" or
    // inside the name, with attributes, or cut off before its ">"; also one that reads as a marker
    // once the text is folded as it reads (see LookAlikeFold): brackets and slashes that read as
    // "<", "/" or ">" ("‹/name>", "〈name〉", "《/name》", "<╱name>"), invisible marks inside it
    // ("</na\u200Bme>"), full-width or other look-alike letters, traditional characters for the
    // name's simplified ones. Nothing is removed, so the pieces around a marker cannot join into a
    // new one, and one pass leaves none behind. Other text, other angle brackets included, is kept
    // as it is.
    QString neutralized(const QString& text) const;

    // A block with a fresh id. The block refers to this fence, which must outlive it.
    Block block() const;
    // The block with the id a caller drew with block() before (a prompt made of several messages).
    Block block(QString id) const;

private:
    QString name_;
    QRegularExpression marker_;
};

} // namespace vesk
