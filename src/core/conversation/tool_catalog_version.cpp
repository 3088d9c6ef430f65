#include "core/conversation/tool_catalog_version.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace vesk {

QString ToolCatalogVersion::of(const QList<ConversationToolDescriptor>& tools)
{
    QList<ConversationToolDescriptor> sorted = tools;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        const QList<uint> left = a.name.toUcs4();
        const QList<uint> right = b.name.toUcs4();
        return std::lexicographical_compare(left.cbegin(), left.cend(), right.cbegin(), right.cend());
    });
    QCryptographicHash digest(QCryptographicHash::Sha256);
    for (const ConversationToolDescriptor& tool : sorted) {
        QJsonObject entry;
        try {
            entry = QJsonObject{{QStringLiteral("name"), tool.name},
                                {QStringLiteral("parameters"), tool.parameters.toJsonValue()},
                                {QStringLiteral("purpose"), tool.purpose}};
        } catch (const EncodeError&) {
            continue; // a schema JSON cannot hold (a non-finite number) leaves the tool out
        }
        // Qt writes every object's keys in sorted order.
        digest.addData(QJsonDocument(entry).toJson(QJsonDocument::Compact));
        digest.addData(QByteArrayView("\n"));
    }
    return QString::fromLatin1(digest.result().left(8).toHex());
}

} // namespace vesk
