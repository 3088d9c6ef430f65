#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace vesk {

// The system symbols the screens name (by their SF Symbols names, as the designs do) drawn as
// glyphs of a font every Linux desktop has (DejaVu Sans). A name without a glyph of its own gets a
// neutral dot, never an empty box. Any thread.
class SystemSymbols : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    static QString glyphFor(const QString& symbolName);
    // Every name that has a glyph of its own.
    static QStringList symbolNames();
    // The font family the glyphs come from.
    static QString fontFamily();

    Q_INVOKABLE QString glyph(const QString& symbolName) const { return glyphFor(symbolName); }
    Q_PROPERTY(QString family READ family CONSTANT)
    QString family() const { return fontFamily(); }
};

} // namespace vesk
