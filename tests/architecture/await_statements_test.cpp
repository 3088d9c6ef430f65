// g++ 12 destroys some temporaries of a statement that contains `co_await` twice: a lambda's
// captures, an object built with braces (an aggregate, a `{}` argument, a default argument written
// `= {}` of an aggregate type) and a class value chosen by `?:`. A QImage or QString destroyed twice
// frees what its owner still holds, which shows up far away or not at all. So a statement that
// awaits holds no lambda, no braces and no `?:`: such values are named as locals before the
// statement (docs/architecture.md, "Coroutines and temporaries"). And a lambda that is a coroutine
// and captures anything is named before it is called: called where it is written, its closure dies
// with the statement while the coroutine still reads the captures through it. This test reads src,
// tests and bench and names every statement that breaks either rule.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace {
namespace awaits {

// `code` with comments and the insides of string and character literals (raw ones included)
// blanked out; line breaks stay where they were, so offsets and line numbers still match.
QString blankCommentsAndLiterals(const QString& code)
{
    QString out = code;
    QChar* written = out.data();
    const qsizetype n = code.size();
    const auto blank = [&](qsizetype from, qsizetype to) {
        for (qsizetype k = from; k < to && k < n; ++k) {
            if (written[k] != QLatin1Char('\n'))
                written[k] = QLatin1Char(' ');
        }
    };
    const auto isWordChar = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); };
    const auto at = [&](qsizetype k) { return k < n ? code[k] : QChar(); };
    // A quote after a digit (1'000) or a word other than a literal's prefix (0xFF'FF) separates digits.
    const auto startsCharLiteral = [&](qsizetype k) {
        if (k == 0 || !isWordChar(code[k - 1]))
            return true;
        qsizetype wordStart = k;
        while (wordStart > 0 && isWordChar(code[wordStart - 1]))
            --wordStart;
        const QStringView word = QStringView(code).mid(wordStart, k - wordStart);
        return word == u"u" || word == u"U" || word == u"L" || word == u"u8";
    };
    qsizetype i = 0;
    while (i < n) {
        const QChar c = code[i];
        if (c == QLatin1Char('/') && at(i + 1) == QLatin1Char('/')) {
            qsizetype end = code.indexOf(QLatin1Char('\n'), i);
            end = end < 0 ? n : end;
            blank(i, end);
            i = end;
        } else if (c == QLatin1Char('/') && at(i + 1) == QLatin1Char('*')) {
            qsizetype end = code.indexOf(QLatin1String("*/"), i + 2);
            end = end < 0 ? n : end + 2;
            blank(i, end);
            i = end;
        } else if (c == QLatin1Char('R') && at(i + 1) == QLatin1Char('"') && startsCharLiteral(i)) {
            const qsizetype open = code.indexOf(QLatin1Char('('), i + 2);
            if (open < 0)
                break;
            const QString closing = QLatin1Char(')') + code.mid(i + 2, open - i - 2) + QLatin1Char('"');
            qsizetype end = code.indexOf(closing, open);
            end = end < 0 ? n : end + closing.size();
            blank(i + 1, end);
            i = end;
        } else if (c == QLatin1Char('"') || (c == QLatin1Char('\'') && startsCharLiteral(i))) {
            qsizetype j = i + 1;
            while (j < n && code[j] != c) {
                if (code[j] == QLatin1Char('\\'))
                    ++j;
                ++j;
            }
            blank(i + 1, j);
            i = j + 1;
        } else {
            ++i;
        }
    }
    return out;
}

struct Finding {
    int line = 0;
    QString problem;
    QString statement;
};

// Whether the `{` at `at` opens a block (a body or a compound statement) rather than a value (braces
// that build an object, a lambda's body): blocks follow `)`, `;`, `:`, another brace or a keyword.
bool opensBlock(const QString& code, qsizetype at)
{
    qsizetype i = at - 1;
    while (i >= 0 && code[i].isSpace())
        --i;
    if (i < 0)
        return true;
    if (QStringLiteral(");:{}").contains(code[i]))
        return true;
    qsizetype wordStart = i;
    while (wordStart > 0 && (code[wordStart - 1].isLetterOrNumber() || code[wordStart - 1] == QLatin1Char('_')))
        --wordStart;
    static const QStringList keywords{QStringLiteral("else"), QStringLiteral("do"), QStringLiteral("try"),
                                      QStringLiteral("const"), QStringLiteral("noexcept"), QStringLiteral("override"),
                                      QStringLiteral("final")};
    return keywords.contains(code.mid(wordStart, i + 1 - wordStart));
}

// Every statement of `code` (already blanked) that awaits and holds a lambda, braces or `?`. A
// statement starts after the last `;` or block of the braces around the `co_await`, and ends at the
// next `;` there, at the body of an `if`, `for` or `while` whose condition awaits, or at the end of
// those braces.
QList<Finding> riskyAwaits(const QString& code)
{
    static const QRegularExpression await(QStringLiteral("\\bco_await\\b"));
    static const QRegularExpression lambda(QStringLiteral("\\[[^\\[\\]]*\\]\\s*(\\(|\\{|mutable\\b|->)"));
    static const QRegularExpression braces(QStringLiteral("[\\w>)\\],(=]\\s*\\{"));
    struct Level {
        QChar opener;
        qsizetype statementStart; // for braces: where the statement being read began
        bool block;
    };
    QList<Level> levels{{QLatin1Char('{'), 0, true}};
    QList<Finding> found;
    qsizetype lastEnd = -1;
    const QChar* text = code.constData();
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('(') || c == QLatin1Char('[') || c == QLatin1Char('{')) {
            levels.append({c, i + 1, c == QLatin1Char('{') && opensBlock(code, i)});
        } else if (c == QLatin1Char(')') || c == QLatin1Char(']') || c == QLatin1Char('}')) {
            if (levels.size() > 1) {
                const Level closed = levels.takeLast();
                if (closed.block)
                    levels.last().statementStart = i + 1;
            }
        } else if (c == QLatin1Char(';')) {
            levels.last().statementStart = i + 1;
        } else if (c == QLatin1Char('c') && i >= lastEnd && QStringView(code).mid(i, 8) == u"co_await"
                   && await.match(code, i).capturedStart() == i) {
            qsizetype container = levels.size() - 1;
            while (levels[container].opener != QLatin1Char('{'))
                --container;
            const qsizetype start = levels[container].statementStart;
            qsizetype end = i;
            for (qsizetype depth = levels.size() - 1 - container; end < code.size(); ++end) {
                const QChar e = text[end];
                if (e == QLatin1Char('(') || e == QLatin1Char('[') || e == QLatin1Char('{')) {
                    if (depth == 0 && e == QLatin1Char('{') && opensBlock(code, end))
                        break;
                    ++depth;
                } else if (e == QLatin1Char(')') || e == QLatin1Char(']') || e == QLatin1Char('}')) {
                    if (--depth < 0)
                        break;
                } else if (e == QLatin1Char(';') && depth == 0) {
                    break;
                }
            }
            lastEnd = end; // a second co_await of the statement is not looked at again
            const QString statement = code.mid(start, end - start);
            QStringList problems;
            if (statement.contains(lambda))
                problems << QStringLiteral("a lambda");
            else if (statement.contains(braces))
                problems << QStringLiteral("braces");
            if (statement.contains(QLatin1Char('?')))
                problems << QStringLiteral("?:");
            if (!problems.isEmpty())
                found.append({int(code.left(i).count(QLatin1Char('\n')) + 1), problems.join(QStringLiteral(", ")),
                              statement.simplified()});
        }
    }
    return found;
}

QString projectRoot()
{
    return QDir::cleanPath(QStringLiteral(VESK_TEST_DATA) + QStringLiteral("/../../.."));
}

// Every lambda of `code` (already blanked) that is a coroutine (returns a Task), captures anything
// and is called where it is written: the closure is a temporary that dies at the end of the
// statement, while the coroutine, suspended, still reads its captures through it.
QList<Finding> capturingCoroutinesCalledAsTemporaries(const QString& code)
{
    static const QRegularExpression coroutine(
        QStringLiteral("\\[([^\\[\\]]*)\\]\\s*\\([^()]*\\)\\s*(mutable\\s*)?->\\s*(QCoro::)?Task<[^{;]*>\\s*\\{"));
    QList<Finding> found;
    for (auto it = coroutine.globalMatch(code); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (match.captured(1).trimmed().isEmpty())
            continue;
        qsizetype at = match.capturedEnd() - 1;
        for (int depth = 0; at < code.size(); ++at) {
            if (code[at] == QLatin1Char('{'))
                ++depth;
            else if (code[at] == QLatin1Char('}') && --depth == 0)
                break;
        }
        qsizetype next = at + 1;
        while (next < code.size() && code[next].isSpace())
            ++next;
        if (next < code.size() && code[next] == QLatin1Char('('))
            found.append({int(code.left(match.capturedStart()).count(QLatin1Char('\n'))) + 1,
                          QStringLiteral("a capturing coroutine lambda called as a temporary"), match.captured(0)});
    }
    return found;
}

} // namespace awaits

TEST(AwaitStatements, NoStatementThatAwaitsBuildsALambdaBracesOrAConditionalValueNorCallsACoroutineClosureAsATemporary)
{
    const QDir root(awaits::projectRoot());
    int awaitingFiles = 0;
    for (const char* folder : {"src", "tests", "bench"}) {
        QDirIterator it(root.filePath(QString::fromLatin1(folder)), {QStringLiteral("*.h"), QStringLiteral("*.cpp")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            const QString code = awaits::blankCommentsAndLiterals(QString::fromUtf8(file.readAll()));
            if (code.contains(QLatin1String("co_await")))
                ++awaitingFiles;
            for (const awaits::Finding& finding : awaits::riskyAwaits(code))
                ADD_FAILURE_AT(root.relativeFilePath(path).toStdString().c_str(), finding.line)
                    << finding.problem.toStdString() << " in a statement that awaits; name it as a local first: "
                    << finding.statement.toStdString();
            for (const awaits::Finding& finding : awaits::capturingCoroutinesCalledAsTemporaries(code))
                ADD_FAILURE_AT(root.relativeFilePath(path).toStdString().c_str(), finding.line)
                    << finding.problem.toStdString() << "; name the lambda as a local, then call it: "
                    << finding.statement.toStdString();
        }
    }
    // A scan that found nothing would prove nothing.
    EXPECT_GT(awaitingFiles, 100);
}

// The checker itself: what it must name and what it must leave.
TEST(AwaitStatements, TheCheckerNamesEachRiskyFormAndLeavesPlainArguments)
{
    const struct {
        const char* code;
        const char* problem; // nullptr: nothing to name
    } cases[] = {
        {"co_await runInPool(pool, [image] { return render(image); });", "a lambda"},
        {"co_await waitFor(race, [&]() mutable { return done; });", "a lambda"},
        {"const auto r = co_await send(request, token ? *token : std::stop_token());", "?:"},
        {"co_return co_await whole(FrameRequest{std::move(a), b});", "braces"},
        {"co_await launcher->open(id, {}, true, {});", "braces"},
        {"value = take(co_await next(), Options{a});", "braces"},
        {"if (!co_await waitForFree({}) || !self)\n    return;", "braces"},
        {"co_await send(request, QString(name), QStringLiteral(\"a ? b\"), token);", nullptr},
        {"co_await send(request, name); // a comment with a ? and a {}", nullptr},
        {"co_await send(request, R\"({\"a\": 1})\");", nullptr},
        {"const QByteArray body = R\"({\"a\": \"(\"})\";\nco_await send(request, body, {});", "braces"},
        {"const QByteArray body = u8R\"x({\"a\": \")\"})x\";\nco_await send(request, body);", nullptr},
        {"const int dot = name.indexOf(u'.');\n// the loop's turn\nco_await send(request, 1'000);", nullptr},
        {"if (co_await ready(a)) {\n    auto f = [x] { return x ? 1 : 2; };\n}", nullptr},
        {"auto render = [image] { return render(image); };\nco_await runInPool(pool, std::move(render));", nullptr},
        {"startDetached([](Task<void> t) -> Task<void> { co_await std::move(t); }(task()), tag);", nullptr},
        {"const int n = list[i];\nco_await sleep(items[n]);", nullptr},
        {"take([x](int) { return x; }, co_await next());", "a lambda"},
        {"for (const Item& item : co_await load()) {\n    use(Item{item});\n}", nullptr},
        {"if (ok) {\n    x = Agg{1};\n}\nco_await send(x);", nullptr},
        {"while (!done)\n    co_await qCoro(&waker, &Waker::woken);", nullptr},
        {"auto running = [&]() -> QCoro::Task<void> {\n    co_await f(done);\n}();", "a capturing coroutine lambda called as a temporary"},
        {"auto t = [this](int n) mutable -> Task<int> { co_return n + x; }(2);", "a capturing coroutine lambda called as a temporary"},
        {"auto body = [&]() -> QCoro::Task<void> { co_await f(done); };\nauto running = body();", nullptr},
    };
    for (const auto& c : cases) {
        const QString code = awaits::blankCommentsAndLiterals(QString::fromUtf8(c.code));
        const QList<awaits::Finding> found = awaits::riskyAwaits(code) + awaits::capturingCoroutinesCalledAsTemporaries(code);
        if (!c.problem) {
            EXPECT_TRUE(found.isEmpty()) << c.code << " -> " << (found.isEmpty() ? "" : found.first().problem.toStdString());
            continue;
        }
        ASSERT_EQ(found.size(), 1) << c.code;
        EXPECT_EQ(found.first().problem, QString::fromLatin1(c.problem)) << c.code;
    }
}

} // namespace
