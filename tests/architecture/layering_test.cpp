// The one-way layers of src/: every `#include "..."` of a source file must point to its own area or
// to one that the order in docs/architecture.md (the block fenced as "layers") lets it include.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <optional>

namespace {

// The project's source tree, found from the data folder the build passes to every test area.
QString sourceRoot()
{
    return QDir::cleanPath(QStringLiteral(VESK_TEST_DATA) + QStringLiteral("/../../.."));
}

QString readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// The order of the areas, bottom first. A row names an area and what it may include besides
// itself: area names listed on earlier rows, "*" for every earlier row, "-name" to leave one out.
// Naming only earlier rows keeps the order free of cycles.
class LayerOrder {
public:
    // Reads the rows of the first block fenced as "```layers"; every problem found is appended to
    // `errors`.
    static LayerOrder parse(const QString& markdown, QStringList& errors)
    {
        LayerOrder order;
        bool inBlock = false;
        bool sawBlock = false;
        const QStringList lines = markdown.split(QLatin1Char('\n'));
        for (qsizetype number = 0; number < lines.size(); ++number) {
            QString line = lines.at(number).trimmed();
            if (!inBlock) {
                if (!sawBlock && line == QLatin1String("```layers"))
                    inBlock = sawBlock = true;
                continue;
            }
            if (line.startsWith(QLatin1String("```"))) {
                inBlock = false;
                continue;
            }
            line = line.section(QLatin1Char('#'), 0, 0).trimmed();
            if (line.isEmpty())
                continue;
            order.addRow(line, number + 1, errors);
        }
        if (!sawBlock)
            errors.append(QStringLiteral("no block fenced as ```layers"));
        else if (inBlock)
            errors.append(QStringLiteral("the ```layers block is not closed"));
        return order;
    }

    bool knows(const QString& area) const { return allowed_.contains(area); }
    const QStringList& areas() const { return areas_; }

    bool allows(const QString& from, const QString& to) const
    {
        return from == to || allowed_.value(from).contains(to);
    }

private:
    void addRow(const QString& line, qsizetype number, QStringList& errors)
    {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        const QString where = QStringLiteral("docs/architecture.md:%1: ").arg(number);
        if (colon < 1) {
            errors.append(where + QStringLiteral("a row is \"area: what it may include\""));
            return;
        }
        const QString area = line.left(colon).trimmed();
        if (knows(area)) {
            errors.append(where + QStringLiteral("\"%1\" has two rows").arg(area));
            return;
        }
        QSet<QString> allowed;
        const QStringList tokens = line.mid(colon + 1).split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts);
        for (const QString& token : tokens) {
            if (token == QLatin1String("*")) {
                for (const QString& earlier : areas_)
                    allowed.insert(earlier);
                continue;
            }
            const bool exclude = token.startsWith(QLatin1Char('-'));
            const QString name = exclude ? token.mid(1) : token;
            if (!knows(name)) {
                errors.append(where + QStringLiteral("\"%1\" names \"%2\", which has no earlier row").arg(area, name));
                continue;
            }
            if (exclude)
                allowed.remove(name);
            else
                allowed.insert(name);
        }
        areas_.append(area);
        allowed_.insert(area, allowed);
    }

    QStringList areas_;
    QHash<QString, QSet<QString>> allowed_;
};

// The area of a path under src/ ("core/config/x.h", "platform/linux/y.cpp", "main/main.cpp"); the
// same rule names the area of an included path. Empty for a path that belongs to no area.
QString areaOf(const QString& path)
{
    const QStringList parts = path.split(QLatin1Char('/'));
    if (parts.size() < 2)
        return {};
    if (parts.first() == QLatin1String("core"))
        return parts.size() >= 3 ? parts.at(1) : QString();
    if (parts.first() == QLatin1String("platform"))
        return parts.size() >= 3 ? QStringLiteral("platform/") + parts.at(1) : QStringLiteral("platform");
    return parts.first();
}

struct Include {
    QString file;     // relative to src/
    int line = 0;
    QString included; // as written between the quotes
};

// Every quoted include of every C++ source and header under `srcDir`.
QList<Include> quotedIncludes(const QString& srcDir)
{
    static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s*\"([^\"]+)\""));
    QList<Include> found;
    QDirIterator it(srcDir, {QStringLiteral("*.h"), QStringLiteral("*.cpp"), QStringLiteral("*.h.in")}, QDir::Files,
                    QDirIterator::Subdirectories);
    const QDir root(srcDir);
    while (it.hasNext()) {
        const QString path = it.next();
        const QStringList lines = readText(path).split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (const auto match = include.match(lines.at(i)); match.hasMatch())
                found.append({root.relativeFilePath(path), int(i + 1), match.captured(1)});
        }
    }
    return found;
}

// What is wrong with one include under `order`, or nothing.
std::optional<QString> violation(const LayerOrder& order, const Include& include)
{
    const QString from = areaOf(include.file);
    const QString to = areaOf(include.included);
    if (from.isEmpty() || !order.knows(from))
        return QStringLiteral("the area of src/%1 has no row in docs/architecture.md").arg(include.file);
    if (to.isEmpty() || !order.knows(to))
        return QStringLiteral("\"%1\" belongs to no area with a row in docs/architecture.md").arg(include.included);
    if (!order.allows(from, to))
        return QStringLiteral("%1 may not include %2 (\"%3\")").arg(from, to, include.included);
    return std::nullopt;
}

LayerOrder projectOrder()
{
    QStringList errors;
    LayerOrder order = LayerOrder::parse(readText(sourceRoot() + QStringLiteral("/docs/architecture.md")), errors);
    for (const QString& error : errors)
        ADD_FAILURE() << error.toStdString();
    return order;
}

TEST(Layering, EveryIncludeOfSrcFollowsTheDocumentedOrder)
{
    const LayerOrder order = projectOrder();
    const QList<Include> includes = quotedIncludes(sourceRoot() + QStringLiteral("/src"));
    // A scan that found nothing would prove nothing.
    ASSERT_GT(includes.size(), 200);
    for (const Include& include : includes) {
        if (const auto problem = violation(order, include))
            ADD_FAILURE_AT(("src/" + include.file).toStdString().c_str(), include.line) << problem->toStdString();
    }
}

TEST(Layering, EverySourceFileBelongsToAnAreaWithARow)
{
    const LayerOrder order = projectOrder();
    const QDir src(sourceRoot() + QStringLiteral("/src"));
    QDirIterator it(src.path(), {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = src.relativeFilePath(it.next());
        EXPECT_TRUE(order.knows(areaOf(file))) << "src/" << file.toStdString() << " (area \""
                                               << areaOf(file).toStdString() << "\") has no row";
    }
}

// The checker itself, on a small order: it must refuse upward and sideways includes and rows that
// name later ones.
TEST(Layering, TheCheckerRefusesWhatTheOrderDoesNotAllow)
{
    QStringList errors;
    const LayerOrder order = LayerOrder::parse(QStringLiteral("text\n```layers\n"
                                                              "base:\n"
                                                              "platform: base\n"
                                                              "config: base # comment\n"
                                                              "vision: *\n"
                                                              "platform/linux: *\n"
                                                              "ui: * -platform/linux\n"
                                                              "```\n"
                                                              "```layers\nignored: nothing\n```\n"),
                                               errors);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(order.areas(), (QStringList{"base", "platform", "config", "vision", "platform/linux", "ui"}));

    const struct {
        const char* file;
        const char* included;
        bool allowed;
    } cases[] = {
        {"core/config/a.cpp", "core/config/b.h", true},
        {"core/config/a.cpp", "core/base/b.h", true},
        {"core/base/a.h", "core/config/b.h", false},
        {"core/config/a.h", "platform/input.h", false},
        {"core/config/a.h", "core/vision/v.h", false},
        {"core/vision/a.cpp", "platform/input.h", true},
        {"platform/input.h", "core/base/b.h", true},
        {"platform/linux/x.cpp", "platform/input.h", true},
        {"platform/linux/x.cpp", "core/vision/v.h", true},
        {"core/vision/a.cpp", "platform/linux/x.h", false},
        {"ui/shell/m.cpp", "core/vision/v.h", true},
        {"ui/shell/m.cpp", "platform/linux/x.h", false},
        {"core/vision/a.cpp", "ui/shell/m.h", false},
        {"core/unknown/a.cpp", "core/base/b.h", false},
        {"core/base/a.cpp", "core/unknown/b.h", false},
        {"core/base/a.cpp", "b.h", false},
    };
    for (const auto& c : cases) {
        const Include include{QString::fromUtf8(c.file), 1, QString::fromUtf8(c.included)};
        EXPECT_EQ(!violation(order, include), c.allowed) << c.file << " -> " << c.included;
    }

    QStringList rowErrors;
    LayerOrder::parse(QStringLiteral("```layers\nbase: config\nconfig: base\nconfig: base\nbad row\n```\n"), rowErrors);
    EXPECT_EQ(rowErrors.size(), 3) << rowErrors.join(QLatin1Char('\n')).toStdString();
    QStringList missing;
    LayerOrder::parse(QStringLiteral("no block"), missing);
    EXPECT_EQ(missing.size(), 1);
}

} // namespace
