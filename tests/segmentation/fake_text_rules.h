#pragma once

#include "core/base/text_units.h"
#include "core/segmentation/suggestion_text_rules.h"

#include <QStringList>

namespace vesk::test {

// A compact stand-in for the identity area's text rules, close enough to them for the tests of the
// filter and the generators: key form without case, blanks, punctuation and symbols; the product
// name means self-reference; two template phrases and the short "来源" detail; context needs a
// detail over 5 and a deliverable over 3 characters; a title needs 5 characters.
class FakeTextRules : public SuggestionTextRules {
public:
    QString dedupKey(const QString& title) const override
    {
        QString key;
        const QString lower = title.toLower();
        for (const char32_t codePoint : lower.toUcs4()) {
            const auto category = QChar::category(codePoint);
            const bool drop = QChar::isSpace(codePoint) || (category >= QChar::Punctuation_Connector && category <= QChar::Punctuation_Other)
                || (category >= QChar::Symbol_Math && category <= QChar::Symbol_Other);
            if (!drop)
                key += QString::fromUcs4(&codePoint, 1);
        }
        return key;
    }
    bool isSelfReferentialAction(const QString& text) const override
    {
        return text.toLower().remove(QLatin1Char(' ')).contains(QStringLiteral("vesk"));
    }
    bool isTemplateDetail(const QString& detail) const override
    {
        const QString m = detail.toLower().remove(QLatin1Char(' '));
        if (m.contains(QStringLiteral("基于录制中观察到的")) || m.contains(QStringLiteral("基于本次录制")))
            return true;
        return m.startsWith(QStringLiteral("来源")) && text::graphemeCount(m) < 25;
    }
    bool hasDecisionContext(const std::optional<QString>& detail, const std::optional<QString>& deliverable) const override
    {
        if (!detail || !deliverable)
            return false;
        const QString d = detail->trimmed();
        const QString v = deliverable->trimmed();
        if (d.isEmpty() || v.isEmpty() || isTemplateDetail(d))
            return false;
        return text::graphemeCount(d) > 5 && text::graphemeCount(v) > 3;
    }
    bool isUnusableTitle(const QString& title) const override
    {
        const QString t = title.trimmed();
        return t.isEmpty() || t.startsWith(QLatin1Char('{')) || t.startsWith(QLatin1Char('['))
            || text::graphemeCount(t) <= 4;
    }
};

// The rules object the filter and generator tests share.
inline const FakeTextRules kRules;

} // namespace vesk::test
