// Times what runs on every agent turn and every keystroke of a slash prefix, and the diff a patch
// receipt and the versions page compute. Cases: a load of a skills folder of 40 skills of about
// 16 KB each followed by the suggestions for "/s" over the loaded skills; a diff of two 16 KB texts
// that differ in 50 scattered lines. Prints the median microseconds per case over the runs, one
// line per case, and the floor of the load (the same files read and decoded, nothing parsed).
//
//   bench_skills [runs]

#include "core/skills/skill_diff.h"
#include "core/skills/skill_library.h"
#include "core/skills/slash_skill_command.h"
#include "support/bench_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

using namespace vesk;

namespace {

// About 16 KB of procedure text: numbered lines of mixed Chinese and English.
QString benchBody(int seed)
{
    QString body;
    int line = 0;
    while (body.toUtf8().size() < 16000) {
        ++line;
        body += QStringLiteral("%1. ").arg(line) + QString::fromUtf8("先用 query_tasks 查询任务，再核对验收标准 ")
                + QStringLiteral("step %1 of skill %2\n").arg(line).arg(seed);
    }
    return body;
}

double benchMicros(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1000.0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 50;
    QTemporaryDir temp;
    const SkillLibrary library(temp.filePath(QStringLiteral("skills")));
    QStringList files;
    for (int i = 0; i < 40; ++i) {
        const QString name = QStringLiteral("skill-%1").arg(i, 2, 10, QLatin1Char('0'));
        QDir().mkpath(QDir(library.directory()).filePath(name));
        QString text = QStringLiteral("---\nname: ") + name + QStringLiteral("\ndescription: benchmark skill\n---\n")
                       + benchBody(i);
        QByteArray bytes = text.toUtf8().left(int(SkillLibrary::maxFileBytes));
        const QString path = QDir(library.directory()).filePath(name + QStringLiteral("/SKILL.md"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return 1;
        files.append(path);
    }

    std::vector<double> load;
    std::vector<double> floor;
    int kept = 0;
    for (int run = 0; run < runs; ++run) {
        load.push_back(benchMicros([&] {
            const SkillCatalog catalog = library.load();
            kept += int(SlashSkillCommand::suggestions(QStringLiteral("/s"), catalog.skills,
                                                       SlashSkillCommand::maxSuggestions)
                            .size());
        }));
        floor.push_back(benchMicros([&] {
            for (const QString& path : std::as_const(files)) {
                QFile file(path);
                if (file.open(QIODevice::ReadOnly))
                    kept += int(QString::fromUtf8(file.readAll()).size() > 0);
            }
        }));
    }

    const QString oldText = benchBody(1).left(16000);
    QStringList newLines = oldText.split(QLatin1Char('\n'));
    for (int i = 0; i < 50; ++i)
        newLines[(i * 37 + 5) % (newLines.size() - 1)] += QStringLiteral(" changed");
    const QString newText = newLines.join(QLatin1Char('\n'));
    std::vector<double> diff;
    for (int run = 0; run < runs; ++run)
        diff.push_back(benchMicros([&] { kept += SkillDiff::compute(oldText, newText).added(); }));

    std::printf("skills load + suggestions (40 x 16 KB): median %.0f us (floor %.0f us)\n", bench::median(load),
                bench::median(floor));
    std::printf("skill diff (16 KB, 50 changed lines): median %.0f us\n", bench::median(diff));
    return kept > 0 ? 0 : 2;
}
