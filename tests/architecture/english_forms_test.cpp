// Every text a user can see has an English form in the string table. The texts are read from the
// tree, so a missing entry fails here whether or not a screen test happens to show it:
//   - every literal with Chinese characters in the QML views (src/ui/**/*.qml), whether the view
//     looks it up itself or hands it to a kit component that does;
//   - every such literal in the view models (src/ui/**/*.cpp), except log lines, date patterns and
//     the Chinese half of a P("中文", "English") pair, which carries its English form itself;
//   - the same of the application (src/app, src/main: its announcements, its undo's reasons, the
//     statuses of its sheets) and of the run's notes (the delivery and the readers of the tools'
//     records, which a run keeps in Chinese and the run views show in the running language),
//     except the texts listed as kept as written;
//   - the key of every lookup with Chinese characters anywhere under src/ (L10n::string,
//     L10n::format, L10n.string, L10n.format, writeFailureText), the core's messages to the user
//     included, and the keys a stored Chinese text is read back by (L10n::fromComposed).
// A fragment glued to others ("（原因码：") cannot be translated on its own: such texts are written
// as one looked-up sentence with placeholders instead.
#include "core/config/l10n.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <utility>

namespace {

QString englishFormsSourceRoot()
{
    return QDir::cleanPath(QStringLiteral(VESK_TEST_DATA) + QStringLiteral("/../../.."));
}

// Raw values that are never shown as they are written: the view shows a looked-up title for them.
const QStringList kNotShown{
    QStringLiteral("今天"), // the history list's range filter "today"; its pill shows P("今天", "Today")
    QStringLiteral("本周"), // the range filter "this week"; its pill shows P("本周", "This week")
};

// Of the application's files and the run's notes, the texts that are not shown as they are
// written, by file (no texts: every text of the file).
const QMap<QString, QStringList> kKeptAsWritten{
    // The tool results the model reads.
    {QStringLiteral("src/app/app_conversation_tool_host.cpp"), {}},
    // The receipt lines, kept in Chinese (their first line is classified) and shown through the
    // dispatch receipts' composed keys.
    {QStringLiteral("src/app/dispatch_receipt.cpp"), {}},
    // What the import writes into the stored history.
    {QStringLiteral("src/app/task_history_importer.cpp"), {}},
    // A receipt's reasons, read back through the engine's composed keys; the drafts' states in the
    // prompt's brief.
    {QStringLiteral("src/app/app_conversation_wiring.cpp"),
     {QStringLiteral("已有派发："), QStringLiteral("还有 %1 项高风险动作未核对"), QStringLiteral("已排期"), QStringLiteral("未排期")}},
    // The tool's streamed progress, shown as it came; a word the submitter's reason is told by.
    {QStringLiteral("src/core/dispatch/work_item_delivery.cpp"),
     {QStringLiteral("正在调用："), QStringLiteral("工具"), QStringLiteral("不一致")}},
};

// The files read as the window's own, besides the view models: the application and what writes a
// run's notes. (The accessibility bridge's names of applications are matched, not shown.)
bool isShownFile(const QString& relative)
{
    if (relative.startsWith(QLatin1String("src/app/")) || relative.startsWith(QLatin1String("src/main/")))
        return relative.endsWith(QLatin1String(".cpp"));
    if (relative.startsWith(QLatin1String("src/core/recovery/")))
        return true;
    if (relative.startsWith(QLatin1String("src/core/delivery/")))
        return !relative.startsWith(QLatin1String("src/core/delivery/ax_action_bridge"));
    return relative == QLatin1String("src/core/dispatch/work_item_delivery.cpp");
}

bool hasHan(const QString& text)
{
    static const QRegularExpression han(QStringLiteral("[\\x{2E80}-\\x{9FFF}\\x{3000}-\\x{303F}\\x{FF00}-\\x{FFEF}]"));
    return text.contains(han);
}

struct Literal {
    QString text;
    qsizetype position = 0; // of the opening quote
    int line = 0;
};

// The string literals of a C++ or QML source, outside comments. Escapes are left as written (a
// key with an escape is not a user text the table holds).
QList<Literal> literalsOf(const QString& source, bool cpp)
{
    QList<Literal> found;
    int line = 1;
    const qsizetype n = source.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = source.at(i);
        if (c == QLatin1Char('\n')) {
            ++line;
        } else if (source.mid(i, 2) == QLatin1String("//")) {
            while (i < n && source.at(i) != QLatin1Char('\n'))
                ++i;
            --i;
        } else if (source.mid(i, 2) == QLatin1String("/*")) {
            const qsizetype end = source.indexOf(QLatin1String("*/"), i + 2);
            const qsizetype stop = end < 0 ? n : end + 2;
            line += int(source.mid(i, stop - i).count(QLatin1Char('\n')));
            i = stop - 1;
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            qsizetype j = i + 1;
            while (j < n && source.at(j) != c && source.at(j) != QLatin1Char('\n'))
                j += source.at(j) == QLatin1Char('\\') ? 2 : 1;
            // A C++ character literal is no text.
            if (c == QLatin1Char('"') || !cpp)
                found.append({source.mid(i + 1, j - i - 1), i, line});
            i = j;
        }
    }
    return found;
}

// Where the calls named `names` start and end ("logLine(" to its closing parenthesis).
QList<std::pair<qsizetype, qsizetype>> callSpans(const QString& source, const QString& names)
{
    QList<std::pair<qsizetype, qsizetype>> spans;
    const QRegularExpression call(QStringLiteral("\\b(?:%1)\\s*\\(").arg(names));
    for (auto it = call.globalMatch(source); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        int depth = 0;
        qsizetype j = match.capturedEnd() - 1;
        for (; j < source.size(); ++j) {
            const QChar c = source.at(j);
            if (c == QLatin1Char('"')) {
                for (++j; j < source.size() && source.at(j) != QLatin1Char('"'); ++j)
                    j += source.at(j) == QLatin1Char('\\') ? 1 : 0;
            } else if (c == QLatin1Char('(')) {
                ++depth;
            } else if (c == QLatin1Char(')') && --depth == 0) {
                break;
            }
        }
        spans.append({match.capturedStart(), j});
    }
    return spans;
}

// A date pattern of a formatter ("yyyy年M月d日 HH:mm", "M月d日"): its letters are the formatter's.
bool isDatePattern(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^[yMdEHhmsaAPLQ年月日周 :/.,\\-]*[yMdEHhms][yMdEHhmsaAPLQ年月日周 :/.,\\-]*$"));
    return pattern.match(text).hasMatch();
}

// The first argument of P("中文", "English").
bool isChineseHalfOfAPair(const QString& source, qsizetype quote)
{
    static const QRegularExpression pair(QStringLiteral("\\bP\\(\\s*(?:QStringLiteral\\()?\\s*u?$"));
    return pair.match(source.mid(std::max<qsizetype>(0, quote - 40), std::min<qsizetype>(quote, 40))).hasMatch();
}

// The keys of the lookups in `source`: the literal right after "L10n::string(" (a key written as
// adjacent literals is joined, as the compiler does; \n, \" and \\ read as what they stand for).
QStringList lookupKeys(const QString& source)
{
    static const QRegularExpression call(
        QStringLiteral("(?:L10n(?:::|\\.)(?:string|format|formatList)|\\bwriteFailureText)\\(\\s*(?:QStringLiteral\\()?\\s*u?(?=\")"));
    QStringList keys;
    for (auto it = call.globalMatch(source); it.hasNext();) {
        qsizetype i = it.next().capturedEnd();
        QString key;
        while (i < source.size() && source.at(i) == QLatin1Char('"')) {
            for (++i; i < source.size() && source.at(i) != QLatin1Char('"'); ++i) {
                QChar c = source.at(i);
                if (c == QLatin1Char('\\') && i + 1 < source.size()) {
                    c = source.at(++i);
                    if (c == QLatin1Char('n'))
                        c = QLatin1Char('\n');
                }
                key.append(c);
            }
            ++i;
            while (i < source.size() && source.at(i).isSpace())
                ++i;
        }
        keys.append(key);
    }
    return keys;
}

// The keys written in each L10n::fromComposed call's list, by which a stored text is read back.
QStringList composedKeys(const QString& source)
{
    QStringList keys;
    for (const auto& [from, to] : callSpans(source, QStringLiteral("L10n::fromComposed"))) {
        for (const Literal& literal : literalsOf(source.mid(from, to - from), true))
            keys.append(literal.text);
    }
    return keys;
}

QString readSourceText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

TEST(EnglishForms, EveryUserVisibleTextHasAnEnglishForm)
{
    QMap<QString, QStringList> missing; // text -> where
    const auto need = [&](const QString& text, const QString& where) {
        if (hasHan(text) && !kNotShown.contains(text) && !vesk::L10n::hasEnglishEntry(text))
            missing[text].append(where);
    };
    const QString src = englishFormsSourceRoot() + QStringLiteral("/src");
    int files = 0;
    for (QDirIterator it(src, {QStringLiteral("*.qml"), QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString path = it.next();
        const QString relative = QDir(englishFormsSourceRoot()).relativeFilePath(path);
        const QString source = readSourceText(path);
        ++files;
        if (path.endsWith(QLatin1String(".qml"))) {
            for (const Literal& literal : literalsOf(source, false))
                need(literal.text, QStringLiteral("%1:%2").arg(relative).arg(literal.line));
        } else if ((path.endsWith(QLatin1String(".cpp")) && relative.startsWith(QLatin1String("src/ui/"))) || isShownFile(relative)) {
            const auto kept = kKeptAsWritten.constFind(relative);
            const bool wholeFileKept = kept != kKeptAsWritten.constEnd() && kept->isEmpty();
            const auto logged = callSpans(source, QStringLiteral("logLine|qWarning|qDebug|qInfo"));
            for (const Literal& literal : literalsOf(source, true)) {
                const bool inLog = std::any_of(logged.begin(), logged.end(), [&](const auto& span) {
                    return literal.position >= span.first && literal.position <= span.second;
                });
                if (!inLog && !wholeFileKept && !isDatePattern(literal.text) && !isChineseHalfOfAPair(source, literal.position)
                    && !(kept != kKeptAsWritten.constEnd() && kept->contains(literal.text)))
                    need(literal.text, QStringLiteral("%1:%2").arg(relative).arg(literal.line));
            }
        }
        for (const QString& key : lookupKeys(source) + composedKeys(source))
            need(key, relative);
    }
    ASSERT_GT(files, 100) << "the source tree was not found at " << src.toStdString();

    QStringList report;
    for (auto it = missing.constBegin(); it != missing.constEnd(); ++it) {
        QStringList places = it.value();
        places.removeDuplicates();
        report.append(QStringLiteral("\"%1\" (%2)").arg(it.key(), places.join(QStringLiteral(", "))));
    }
    EXPECT_TRUE(report.isEmpty()) << report.size() << " texts without an English form:\n"
                                  << report.join(QLatin1Char('\n')).toStdString();
}
