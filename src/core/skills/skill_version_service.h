#pragma once

#include "core/skills/skill_diff.h"
#include "core/skills/skill_library.h"
#include "core/skills/skill_version_store.h"
#include "core/tools/operation_effect.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace vesk {

// Why a patch or rollback wrote nothing (or had to put the old text back). The message is read
// verbatim by the model or the user.
struct SkillPatchError {
    enum class Kind {
        notFound, // the skill or the version does not exist
        conflict, // the file changed behind the caller's back
        rejected, // the request itself is not acceptable
        failed,   // reading, writing or recording failed
    };

    Kind kind = Kind::failed;
    QString text;

    static SkillPatchError notFound(QString text) { return {Kind::notFound, std::move(text)}; }
    static SkillPatchError conflict(QString text) { return {Kind::conflict, std::move(text)}; }
    static SkillPatchError rejected(QString text) { return {Kind::rejected, std::move(text)}; }
    static SkillPatchError failed(QString text) { return {Kind::failed, std::move(text)}; }

    const QString& message() const { return text; }
    bool operator==(const SkillPatchError&) const = default;
};

// A change written to a skill file and recorded as a version.
struct SkillChangeApplied {
    QString skill;
    QString before; // the whole file text before
    QString after;  // the whole file text after
    SkillVersion version;
    std::optional<QString> changeSummary; // patches only

    SkillDiff diff() const { return SkillDiff::compute(before, after); }
    // What the operation log journals: "skill_patch" or "skill_rollback", titled with the skill's
    // name, with one change of the field "content" (none when the texts are equal).
    OperationEffect effect() const;

    bool operator==(const SkillChangeApplied&) const = default;
};

using SkillChangeOutcome = std::variant<SkillChangeApplied, SkillPatchError>;

// The one writer of skill files: every write is guarded (the file must still hold the text the
// caller based its change on) and followed by exactly one recorded version, and a hand edit made
// since the last record is recorded before the assistant overwrites it. Keeps no state of its own
// and reads every file afresh. Synchronous, on the caller's thread; cheap to copy.
class SkillVersionService {
public:
    // The object kind of skills in the operation journal.
    static inline const QString objectKind = QStringLiteral("skill");

    SkillVersionService(SkillLibrary library, std::shared_ptr<SkillVersionStore> store,
                        std::function<QDateTime()> now);

    const SkillLibrary& library() const { return library_; }
    const std::shared_ptr<SkillVersionStore>& store() const { return store_; }
    // Stamps every version recorded from now on; called once per version, just before it is stored.
    void setNow(std::function<QDateTime()> now) { now_ = std::move(now); }

    // The skill's SKILL.md when the name is acceptable, its folder is a real folder (not a link)
    // and the file a regular file; else none.
    std::optional<QString> fileURL(const QString& name) const;
    // The file's text, strict UTF-8; none when it cannot be located, read or decoded.
    std::optional<QString> rawText(const QString& name) const;
    QList<SkillVersion> versions(const QString& name) const { return store_->versions(name); }
    std::optional<SkillVersion> version(int number, const QString& name) const { return store_->version(number, name); }
    // Version `from` against version `to`, or against the current file without `to`.
    std::optional<SkillDiff> diff(const QString& name, int from, std::optional<int> to) const;
    // True when the skill has history and its readable file differs from the latest version.
    bool hasUnrecordedEdits(const QString& name) const;
    // Records the file as a "manual" version when it has unrecorded edits; never fails.
    std::optional<SkillVersion> recordManualEditIfNeeded(const QString& name) const;

    // Replaces the one occurrence of `find` in the body. `readText` is the text the caller last
    // read; when given, the file must still hold exactly it.
    SkillChangeOutcome patch(const QString& name, const QString& find, const QString& replace,
                             const std::optional<QString>& reason, const std::optional<QString>& readText) const;
    // Writes version `number` back as a new "rollback" version.
    SkillChangeOutcome rollback(const QString& name, int number) const;
    // Writes `content` back as a new "undo" version; none on success, else the message.
    std::optional<QString> restore(const QString& name, const QString& content, const QString& note) const;

    // The head (front matter with its closing line) and the body; none without front matter.
    static std::optional<std::pair<QString, QString>> splitFrontmatter(const QString& text);
    // Start and length of every literal, non-overlapping occurrence, in order.
    static QList<std::pair<qsizetype, qsizetype>> ranges(const QString& find, const QString& body);
    // 「find」→「replace」 on one line, each side cut at 40 characters.
    static QString changeSummary(const QString& find, const QString& replace);

private:
    // Replaces the file atomically; with `expecting`, only while the file still holds exactly it.
    std::optional<SkillPatchError> write(const QString& text, const QString& name,
                                         const std::optional<QString>& expecting) const;
    // Records the change held as unrecorded (see SkillVersionStore::UnrecordedWrite) while the file
    // still holds it; forgets it when the file changed since. Why it still could not be recorded.
    std::optional<QString> recordHeldWrite(const QString& name) const;
    // Puts `previous` back after `written` could not be recorded, unless the file changed since;
    // when putting it back fails too, `written` is held to be recorded by the next change. The
    // failure message in every case, saying what the file holds.
    QString revertUnrecorded(const QString& name, const QString& previous, SkillVersionStore::UnrecordedWrite written,
                             const QString& errorDescription) const;
    SkillVersion record(const QString& name, SkillVersionKind kind, const QString& content,
                        const std::optional<QString>& note, std::optional<int> restoredFrom) const;
    QString folder(const QString& name) const;

    SkillLibrary library_;
    std::shared_ptr<SkillVersionStore> store_;
    std::function<QDateTime()> now_;
};

} // namespace vesk
