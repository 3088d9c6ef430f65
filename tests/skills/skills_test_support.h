#pragma once

#include "core/base/text_units.h"
#include "core/skills/skill_library.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace vesk::test {

// A temporary skills folder with helpers that write skill folders as raw bytes.
class SkillsFolderTest : public ::testing::Test {
protected:
    QString skillsPath() const { return temp.filePath(QStringLiteral("skills")); }
    SkillLibrary library() const { return SkillLibrary(skillsPath()); }

    void writeFile(const QString& relative, const QByteArray& bytes)
    {
        const QString path = QDir(skillsPath()).filePath(relative);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    void writeSkill(const QString& folder, const QString& name, const QString& description,
                    const QString& body = QStringLiteral("步骤"))
    {
        writeFile(folder + QStringLiteral("/SKILL.md"),
                  (QStringLiteral("---\nname: ") + name + QStringLiteral("\ndescription: ") + description
                   + QStringLiteral("\n---\n") + body)
                      .toUtf8());
    }
    void makeFolder(const QString& relative) { ASSERT_TRUE(QDir().mkpath(QDir(skillsPath()).filePath(relative))); }
    void link(const QString& target, const QString& relativeLink)
    {
        ASSERT_TRUE(QFile::link(target, QDir(skillsPath()).filePath(relativeLink)));
    }

    TempDir temp;
};

} // namespace vesk::test
