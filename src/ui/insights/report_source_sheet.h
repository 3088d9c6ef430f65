#pragma once

#include "core/segmentation/pending_action.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace vesk {

// The rows of the sheet that shows where one suggestion comes from and what it asks for.
class ReportSourceSheet {
public:
    ReportSourceSheet() = delete;

    struct Row {
        enum class Kind { labeled, bullets };
        Kind kind = Kind::labeled;
        QString label;
        QString value;       // labeled rows
        QStringList items;   // bullet lists, in order, repeats kept

        bool operator==(const Row&) const = default;
    };

    // Confidence as a whole percentage, halves away from zero: 0.875 gives "88%".
    static QString confidenceText(double confidence);
    // The confidence row, then each present and non-empty optional field, in the sheet's order.
    static QList<Row> rows(const PendingAction& action);
    // The same as QML reads it: {"title", "rows": [{"kind": "labeled"|"bullets", "label", "value", "items"}]}.
    static QVariantMap toVariant(const PendingAction& action);
};

} // namespace vesk
