// The fence around outside text in model prompts, fed text from the screen, a tool or another
// application. Whatever the text, neutralizing it removes and adds nothing (each code point is kept
// or made a full-width bracket), a second pass changes nothing, and no closing or opening marker of
// the block is left in any form it reads as: after folding, blanks dropped, every bracket that
// reads as "<" and is followed by an optional "/" and the block's name is a full-width one.
// The dictionary (prompt_fence.dict) holds the brackets, slashes, invisible marks and look-alike
// letters the forms are written with.
#include "core/base/look_alike_fold.h"
#include "core/base/prompt_fence.h"
#include "fuzz/fuzz_support.h"

#include <unicode/uchar.h>

using namespace vesk;
using text::LookAlikeFold;

namespace {

const QList<PromptFence>& fences()
{
    static const QList<PromptFence> all{PromptFence(QStringLiteral("屏幕观察")), PromptFence(QStringLiteral("memory-context")),
                                        PromptFence(QStringLiteral("review-material"))};
    return all;
}

// What a reader may take for "<": the fold's "<", an angle bracket ("〈", "⟨") or a double one.
bool readsAsLess(QChar c)
{
    if (c == u'<' || c == u'\u300A' || c == u'\u00AB' || c == u'\u27EA')
        return true;
    static const QString angle = LookAlikeFold::skeleton(U'\u27E8');
    return c.unicode() >= 0x80 && (U_MASK(u_charType(c.unicode())) & (U_GC_P_MASK | U_GC_S_MASK))
           && LookAlikeFold::skeleton(c.unicode()) == angle;
}

// True when some bracket of `text` other than "＜" reads, with what follows it, as a marker of
// the block called `name`.
bool holdsLiveMarker(const QString& text, const QString& name)
{
    const LookAlikeFold fold = LookAlikeFold::of(text);
    const QString wanted = LookAlikeFold::of(name).text.toCaseFolded();
    QString bare;
    QList<qsizetype> origin;
    for (qsizetype i = 0; i < fold.text.size(); ++i) {
        if (fold.text[i].isSpace())
            continue;
        bare += fold.text[i].toCaseFolded();
        origin.append(fold.origin[i]);
    }
    for (qsizetype i = 0; i < bare.size(); ++i) {
        if (!readsAsLess(bare[i]) || text[origin[i]] == u'\uFF1C')
            continue;
        const qsizetype from = i + 1 < bare.size() && bare[i + 1] == u'/' ? i + 2 : i + 1;
        if (QStringView(bare).mid(from).startsWith(wanted))
            return true;
    }
    return false;
}

// Every code point of `after` is the one of `before` at its place, or "＜" or "＞".
bool onlyBracketsChanged(const QString& before, const QString& after)
{
    const QList<uint> was = before.toUcs4();
    const QList<uint> now = after.toUcs4();
    if (was.size() != now.size())
        return false;
    for (qsizetype i = 0; i < was.size(); ++i)
        if (was[i] != now[i] && now[i] != 0xFF1C && now[i] != 0xFF1E)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(fuzz::bytesOf(data, size));
    for (const PromptFence& fence : fences()) {
        const QString once = fence.neutralized(text);
        fuzz::require(onlyBracketsChanged(text, once), "neutralizing only makes brackets full-width");
        fuzz::require(fence.neutralized(once) == once, "a second pass changes nothing");
        fuzz::require(!holdsLiveMarker(once, fence.name()), "no marker of the block is left in any form");
        // Even an id the text happens to hold does not let it end a block that carries that id.
        const PromptFence::Block block = fence.block(QStringLiteral("0123456789abcdef"));
        const QString wrapped = block.wrap(text);
        fuzz::require(wrapped.count(block.close()) == 1 && wrapped.endsWith(block.close()),
                      "a block's closing marker stands only at its end");
    }
    return 0;
}
