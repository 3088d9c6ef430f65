#pragma once

// The reading of the QML view files that the architecture checks share: the tokens of a source
// without its comments, the object declarations it makes (their types, parents, ids, the components
// they declare and their bindings), and every view file of the tree by its path.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

namespace vesk::test::qml_views {

inline QString sourceRoot()
{
    return QDir::cleanPath(QStringLiteral(VESK_TEST_DATA) + QStringLiteral("/../../.."));
}

struct Token {
    enum Kind { identifier, number, string, punctuation } kind = punctuation;
    QString text;
    int line = 0;
};

inline bool identifierStart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_') || c == QLatin1Char('$');
}

// The tokens of a QML source without its comments; a string's text is left out.
inline QList<Token> tokensOf(const QString& source)
{
    QList<Token> tokens;
    int line = 1;
    const qsizetype n = source.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = source.at(i);
        if (c == QLatin1Char('\n')) {
            ++line;
            ++i;
        } else if (c.isSpace()) {
            ++i;
        } else if (source.mid(i, 2) == QLatin1String("//")) {
            while (i < n && source.at(i) != QLatin1Char('\n'))
                ++i;
        } else if (source.mid(i, 2) == QLatin1String("/*")) {
            const qsizetype end = source.indexOf(QLatin1String("*/"), i + 2);
            const qsizetype stop = end < 0 ? n : end + 2;
            line += int(source.mid(i, stop - i).count(QLatin1Char('\n')));
            i = stop;
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'') || c == QLatin1Char('`')) {
            const int start = line;
            qsizetype j = i + 1;
            while (j < n && source.at(j) != c) {
                if (source.at(j) == QLatin1Char('\n'))
                    ++line;
                j += source.at(j) == QLatin1Char('\\') ? 2 : 1;
            }
            tokens.append(Token{Token::string, QString(), start});
            i = j + 1;
        } else if (identifierStart(c)) {
            qsizetype j = i + 1;
            while (j < n && (identifierStart(source.at(j)) || source.at(j).isDigit()))
                ++j;
            tokens.append(Token{Token::identifier, source.mid(i, j - i), line});
            i = j;
        } else if (c.isDigit()) {
            qsizetype j = i + 1;
            while (j < n && (source.at(j).isLetterOrNumber() || source.at(j) == QLatin1Char('.')))
                ++j;
            tokens.append(Token{Token::number, source.mid(i, j - i), line});
            i = j;
        } else {
            tokens.append(Token{Token::punctuation, QString(c), line});
            ++i;
        }
    }
    return tokens;
}

// An object declaration ("ColumnLayout {"), as far as the check needs it.
struct Object {
    QString type;               // the last part of its type name
    QString file;
    int line = 0;
    int parent = -1;            // the object it is declared in
    bool child = true;          // a child of its parent, not the value of one of its properties
    QString id;
    QString component;          // the name it declares, for a file's root or an inline component
    QString defaultAliasTarget; // the id its default property alias puts children in
    QString model;              // how its model reads: "" none, "list", "number" or the expression
    // Its bindings ("width", "Layout.fillWidth") and the tokens of what each reads; a binding to an
    // object ("delegate: Row {") reads nothing here.
    QHash<QString, QList<Token>> bindings;
};

struct Scope {
    int object = -1; // -1 for a script block or an object literal
};

inline bool isPunctuation(const QList<Token>& tokens, qsizetype i, const char* text)
{
    return i >= 0 && i < tokens.size() && tokens.at(i).kind == Token::punctuation && tokens.at(i).text == QLatin1String(text);
}

inline bool isIdentifier(const QList<Token>& tokens, qsizetype i, const char* text = nullptr)
{
    return i >= 0 && i < tokens.size() && tokens.at(i).kind == Token::identifier
           && (text == nullptr || tokens.at(i).text == QLatin1String(text));
}

// Whether token `i` ends the statement it is in: the next token is on a later line, closes the
// object, ends the statement or is not there.
inline bool endsStatement(const QList<Token>& tokens, qsizetype i)
{
    return i + 1 >= tokens.size() || tokens.at(i + 1).line > tokens.at(i).line || isPunctuation(tokens, i + 1, ";")
           || isPunctuation(tokens, i + 1, "}");
}

// The end (the index after it) of the constant value that starts at token `i`, or -1 where the
// value is not constant: a string, a number, true, false, null, or an array or object of constants.
// A binding that names anything else (a property, a function's result) is evaluated anew when what
// it names changes, and each evaluation makes a new list, so a Repeater over it makes all its rows
// again. A lookup of a written string (L10n.string("…"), qsTr("…")) is constant too: the language
// is chosen at launch and a switch takes a restart, and neither call makes the binding depend on
// anything.
inline qsizetype constantEnd(const QList<Token>& tokens, qsizetype i)
{
    if (i >= tokens.size())
        return -1;
    const Token& token = tokens.at(i);
    if (token.kind == Token::string || token.kind == Token::number)
        return i + 1;
    if ((isPunctuation(tokens, i, "-") || isPunctuation(tokens, i, "+")) && i + 1 < tokens.size()
        && tokens.at(i + 1).kind == Token::number)
        return i + 2;
    static const QSet<QString> words{QStringLiteral("true"), QStringLiteral("false"), QStringLiteral("null")};
    if (token.kind == Token::identifier && words.contains(token.text))
        return i + 1;
    const auto lookupOfAString = [&](qsizetype call) {
        return isPunctuation(tokens, call, "(") && call + 2 < tokens.size() && tokens.at(call + 1).kind == Token::string
                       && isPunctuation(tokens, call + 2, ")")
                   ? call + 3
                   : qsizetype(-1);
    };
    if (isIdentifier(tokens, i, "qsTr"))
        return lookupOfAString(i + 1);
    if (isIdentifier(tokens, i, "L10n") && isPunctuation(tokens, i + 1, ".") && isIdentifier(tokens, i + 2, "string"))
        return lookupOfAString(i + 3);
    const bool array = isPunctuation(tokens, i, "[");
    if (!array && !isPunctuation(tokens, i, "{"))
        return -1;
    const char* close = array ? "]" : "}";
    qsizetype j = i + 1;
    while (!isPunctuation(tokens, j, close)) {
        if (!array) {
            // A key: a name, a string or a number, then ":".
            if (j >= tokens.size() || tokens.at(j).kind == Token::punctuation || !isPunctuation(tokens, j + 1, ":"))
                return -1;
            j += 2;
        }
        j = constantEnd(tokens, j);
        if (j < 0)
            return -1;
        if (isPunctuation(tokens, j, ","))
            ++j;
        else if (!isPunctuation(tokens, j, close))
            return -1;
    }
    return j + 1;
}

// How a model binding starting at token `i` (the one after "model:") reads.
inline QString modelOf(const QList<Token>& tokens, qsizetype i)
{
    if (i >= tokens.size())
        return QString();
    if (tokens.at(i).kind == Token::number && endsStatement(tokens, i))
        return QStringLiteral("number");
    if (isPunctuation(tokens, i, "[")) {
        const qsizetype end = constantEnd(tokens, i);
        if (end > i && endsStatement(tokens, end - 1))
            return QStringLiteral("list");
        // Name the first thing the list reads that can change.
        int depth = 0;
        for (qsizetype j = i; j < tokens.size(); ++j) {
            if (isPunctuation(tokens, j, "[") || isPunctuation(tokens, j, "{"))
                ++depth;
            else if ((isPunctuation(tokens, j, "]") || isPunctuation(tokens, j, "}")) && --depth == 0)
                return QStringLiteral("[…]…");
            else if (isIdentifier(tokens, j) && !isPunctuation(tokens, j + 1, ":")) {
                if (const qsizetype end = constantEnd(tokens, j); end > j) {
                    j = end - 1;
                    continue;
                }
                QString path = tokens.at(j).text;
                for (qsizetype k = j + 1; isPunctuation(tokens, k, ".") && isIdentifier(tokens, k + 1); k += 2)
                    path += QLatin1Char('.') + tokens.at(k + 1).text;
                return QStringLiteral("a list that reads %1").arg(path);
            }
        }
    }
    QStringList words;
    for (qsizetype j = i; j < tokens.size() && words.size() < 12; ++j) {
        words.append(tokens.at(j).kind == Token::string ? QStringLiteral("\"…\"") : tokens.at(j).text);
        if (endsStatement(tokens, j))
            break;
    }
    return words.join(QString());
}

// The objects that `source` declares.
inline QList<Object> objectsOf(const QString& file, const QString& source)
{
    const QList<Token> tokens = tokensOf(source);
    QList<Object> objects;
    QList<Scope> scopes;
    const auto currentObject = [&] {
        for (qsizetype s = scopes.size() - 1; s >= 0; --s) {
            if (scopes.at(s).object >= 0)
                return scopes.at(s).object;
        }
        return -1;
    };
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        if (isPunctuation(tokens, i, "{")) {
            // "Type {", "Qualifier.Type {" or "Type on property {".
            qsizetype last = i - 1;
            if (isIdentifier(tokens, i - 1) && isIdentifier(tokens, i - 2, "on") && isIdentifier(tokens, i - 3))
                last = i - 3;
            if (!isIdentifier(tokens, last) || !tokens.at(last).text.at(0).isUpper()) {
                scopes.append(Scope{-1});
                continue;
            }
            qsizetype first = last;
            while (isPunctuation(tokens, first - 1, ".") && isIdentifier(tokens, first - 2))
                first -= 2;
            if (isIdentifier(tokens, first - 1, "enum")) {
                scopes.append(Scope{-1});
                continue;
            }
            Object object;
            object.type = tokens.at(last).text;
            object.file = file;
            object.line = tokens.at(last).line;
            object.parent = currentObject();
            if (object.parent < 0)
                object.component = QFileInfo(file).completeBaseName();
            if (isPunctuation(tokens, first - 1, ":")) {
                object.child = false;
                if (isIdentifier(tokens, first - 2) && isIdentifier(tokens, first - 3, "component"))
                    object.component = tokens.at(first - 2).text;
            } else if (isPunctuation(tokens, first - 1, "[") || isPunctuation(tokens, first - 1, ",")) {
                object.child = false;
            }
            objects.append(object);
            scopes.append(Scope{int(objects.size() - 1)});
            continue;
        }
        if (isPunctuation(tokens, i, "}")) {
            if (!scopes.isEmpty())
                scopes.removeLast();
            continue;
        }
        // "default property alias content: body.data": the object's children go where body's do.
        if (!scopes.isEmpty() && scopes.last().object >= 0 && isIdentifier(tokens, i, "default") && isIdentifier(tokens, i + 1, "property")
            && isIdentifier(tokens, i + 2, "alias") && isIdentifier(tokens, i + 3) && isPunctuation(tokens, i + 4, ":")
            && isIdentifier(tokens, i + 5) && isPunctuation(tokens, i + 6, ".")
            && (isIdentifier(tokens, i + 7, "data") || isIdentifier(tokens, i + 7, "children"))) {
            objects[scopes.last().object].defaultAliasTarget = tokens.at(i + 5).text;
            continue;
        }
        // A binding of the object itself: "name:" or "Group.name:" at the start of a statement in
        // its scope.
        if (scopes.isEmpty() || scopes.last().object < 0 || !isIdentifier(tokens, i))
            continue;
        const bool grouped = isPunctuation(tokens, i + 1, ".") && isIdentifier(tokens, i + 2) && isPunctuation(tokens, i + 3, ":");
        if (!grouped && !isPunctuation(tokens, i + 1, ":"))
            continue;
        const bool statementStart = isPunctuation(tokens, i - 1, "{") || isPunctuation(tokens, i - 1, ";")
                                    || isPunctuation(tokens, i - 1, "}") || tokens.at(i - 1).line < tokens.at(i).line;
        if (!statementStart)
            continue;
        Object& object = objects[scopes.last().object];
        const qsizetype value = grouped ? i + 4 : i + 2;
        const bool objectValue = isIdentifier(tokens, value) && tokens.at(value).text.at(0).isUpper() && isPunctuation(tokens, value + 1, "{");
        if (!objectValue) {
            // To the end of the statement, across lines while a bracket is open.
            QList<Token> read;
            int depth = 0;
            for (qsizetype j = value; j < tokens.size(); ++j) {
                if (isPunctuation(tokens, j, "(") || isPunctuation(tokens, j, "[") || isPunctuation(tokens, j, "{"))
                    ++depth;
                else if ((isPunctuation(tokens, j, ")") || isPunctuation(tokens, j, "]") || isPunctuation(tokens, j, "}")) && --depth < 0)
                    break;
                read.append(tokens.at(j));
                if (depth == 0 && endsStatement(tokens, j))
                    break;
            }
            object.bindings.insert(grouped ? tokens.at(i).text + QLatin1Char('.') + tokens.at(i + 2).text : tokens.at(i).text, read);
        }
        if (grouped)
            continue;
        if (tokens.at(i).text == QLatin1String("model"))
            object.model = modelOf(tokens, i + 2);
        else if (tokens.at(i).text == QLatin1String("id") && isIdentifier(tokens, i + 2))
            object.id = tokens.at(i + 2).text;
    }
    return objects;
}

// The objects of every file, their parents' indexes into the one list.
inline QList<Object> objectsOfAll(const QMap<QString, QString>& sources)
{
    QList<Object> objects;
    for (auto it = sources.constBegin(); it != sources.constEnd(); ++it) {
        const int offset = int(objects.size());
        for (Object object : objectsOf(it.key(), it.value())) {
            if (object.parent >= 0)
                object.parent += offset;
            objects.append(object);
        }
    }
    return objects;
}

inline QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Every view file of the tree, by its path from the tree's root.
inline QMap<QString, QString> viewSources()
{
    QMap<QString, QString> sources;
    const QString root = sourceRoot();
    for (QDirIterator it(root + QStringLiteral("/src/ui"), {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString path = it.next();
        sources.insert(QDir(root).relativeFilePath(path), readText(path));
    }
    return sources;
}

} // namespace vesk::test::qml_views
