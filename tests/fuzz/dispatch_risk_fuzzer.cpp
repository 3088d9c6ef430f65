// The outward check of a dispatch, fed a task's text. Whatever the text, the check finds at most
// one action of each kind in their order, each with evidence cut from the text as written, says
// high exactly when it found one, and its line is the line for what it found. Folding makes the
// letters' forms no matter: the same text with its letters written full-width, or with an
// invisible mark or a combining mark after each character (a line's continuation included), asks
// for the same kinds.
#include "core/execution/dispatch_verification.h"
#include "fuzz/fuzz_support.h"

#include <algorithm>

using namespace vesk;

namespace {

QList<HighRiskAction::Kind> kindsOf(const DispatchRiskClassifier::Result& result)
{
    QList<HighRiskAction::Kind> kinds;
    for (const HighRiskAction& action : result.actions)
        kinds.append(action.kind);
    return kinds;
}

DispatchRiskClassifier::Result classified(const QString& text)
{
    return DispatchRiskClassifier::classify(text, std::nullopt, {}, std::nullopt);
}

QString fullWidthLetters(const QString& text)
{
    QString result = text;
    for (QChar& c : result)
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))
            c = QChar(c.unicode() - 0x21 + 0xFF01);
    return result;
}

// `mark` after every character (not between the halves of a surrogate pair).
QString interleavedWith(const QString& text, QChar mark)
{
    QString result;
    for (qsizetype i = 0; i < text.size(); ++i) {
        result += text[i];
        if (!text[i].isHighSurrogate())
            result += mark;
    }
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(fuzz::bytesOf(data, size));
    const DispatchRiskClassifier::Result result = classified(text);

    const QList<HighRiskAction::Kind> kinds = kindsOf(result);
    fuzz::require(std::is_sorted(kinds.begin(), kinds.end()) && std::adjacent_find(kinds.begin(), kinds.end()) == kinds.end(),
                  "at most one action of each kind, in their order");
    fuzz::require((result.level == DispatchRiskLevel::high) == !result.actions.isEmpty(), "high exactly with an action");
    fuzz::require(result.riskLine == DispatchRiskClassifier::riskLine(result.actions), "the line says what was found");
    QString asShown = text;
    asShown.replace(QLatin1Char('\n'), QLatin1Char(' '));
    for (const HighRiskAction& action : result.actions) {
        const QString& evidence = action.evidence;
        const bool cut = evidence.size() > 2 && evidence.startsWith(QStringLiteral("…")) && evidence.endsWith(QStringLiteral("…"));
        fuzz::require(!cut || asShown.contains(evidence.mid(1, evidence.size() - 2)), "evidence is cut from the text as written");
        fuzz::require(!evidence.contains(QLatin1Char('\n')), "evidence holds no line feed");
    }

    fuzz::require(kindsOf(classified(fullWidthLetters(text))) == kinds, "full-width letters ask for the same kinds");
    fuzz::require(kindsOf(classified(interleavedWith(text, QChar(0x200B)))) == kinds, "invisible marks ask for the same kinds");
    fuzz::require(kindsOf(classified(interleavedWith(text, QChar(0x0301)))) == kinds, "combining marks ask for the same kinds");
    return 0;
}
