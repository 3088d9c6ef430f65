#include "ui/relationships/relationship_correction_sheet.h"

#include "core/base/text_units.h"
#include "core/config/l10n.h"

namespace vesk::RelationshipCorrectionSheet {

QString reasonLabel(RelationshipCorrectionReason reason)
{
    switch (reason) {
    case RelationshipCorrectionReason::wrongPerson: return L10n::string(QStringLiteral("人不对"));
    case RelationshipCorrectionReason::unrelatedProject: return L10n::string(QStringLiteral("项目不相关"));
    case RelationshipCorrectionReason::noNeedToReport: return L10n::string(QStringLiteral("不需要汇报"));
    case RelationshipCorrectionReason::informationNotShareable: return L10n::string(QStringLiteral("信息不能对外"));
    case RelationshipCorrectionReason::alreadyCompleted: return L10n::string(QStringLiteral("任务已经完成"));
    case RelationshipCorrectionReason::lowValue: return L10n::string(QStringLiteral("建议没有价值"));
    }
    return {};
}

QStringList reasonLabels()
{
    QStringList labels;
    for (RelationshipCorrectionReason reason : allRelationshipCorrectionReasons())
        labels.append(reasonLabel(reason));
    return labels;
}

RelationshipCorrectionReason reasonAt(int index)
{
    const QList<RelationshipCorrectionReason> all = allRelationshipCorrectionReasons();
    return index >= 0 && index < all.size() ? all.at(index) : all.first();
}

std::optional<QString> submittedNote(const QString& typed)
{
    const QString note = text::trimmed(typed);
    if (note.isEmpty())
        return std::nullopt;
    return note;
}

} // namespace vesk::RelationshipCorrectionSheet
