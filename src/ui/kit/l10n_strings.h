#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace vesk {

// The application's string lookup for QML: `L10n.string("关闭")` gives the English entry while
// English is active and the Chinese text otherwise. Any thread (L10n is).
class L10nStrings : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(L10n)
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE QString string(const QString& key) const;
    // `L10n.format("%lld 次录制", [count])`: the entry filled with the arguments, in the form for
    // the count where English has one for a single item (L10n::formatList).
    Q_INVOKABLE QString format(const QString& key, const QVariantList& arguments) const;
};

} // namespace vesk
