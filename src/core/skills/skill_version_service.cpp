#include "core/skills/skill_version_service.h"

#include "core/base/json.h"
#include "core/base/text_units.h"
#include "core/config/l10n.h"
#include "core/memory/memory_safety_scanner.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include <algorithm>

#include <sys/stat.h>

namespace vesk {

namespace {

using text::u;

std::optional<QString> skillDecodedUtf8(const QString& path)
{
    const std::optional<QByteArray> bytes = JsonFile::readFile(path);
    if (!bytes)
        return std::nullopt;
    // A byte-order mark stays in the text, so that a file written back keeps it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(*bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString skillErrorText(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

// The UTF-16 offset `count` user-perceived characters from the start (forward) or from the end.
qsizetype skillGraphemeOffset(const QString& text, qsizetype count, bool fromEnd)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    if (fromEnd)
        finder.toEnd();
    qsizetype position = finder.position();
    for (qsizetype step = 0; step < count && position >= 0; ++step)
        position = fromEnd ? finder.toPreviousBoundary() : finder.toNextBoundary();
    return position < 0 ? (fromEnd ? 0 : text.size()) : position;
}

// One side of a change summary: line breaks shown as ⏎, trimmed, cut at 40 characters.
QString skillSummarySide(const QString& side)
{
    QString shown = side;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\n'), u("⏎"));
    shown = skilltext::trimSpacesAndTabs(shown);
    if (text::graphemeCount(shown) >= 41)
        shown = text::graphemePrefix(shown, 40) + u("…");
    return shown;
}

} // namespace

OperationEffect SkillChangeApplied::effect() const
{
    OperationEffect effect;
    effect.kind = version.kind == SkillVersionKind::rollback ? QStringLiteral("skill_rollback")
                                                              : QStringLiteral("skill_patch");
    effect.title = skill;
    const QString field = QStringLiteral("content");
    if (std::optional<OperationChange> change = OperationChange::diff(
            OperationObjectRef{SkillVersionService::objectKind, skill}, OperationState{true, {{field, before}}},
            OperationState{true, {{field, after}}}))
        effect.changes.append(std::move(*change));
    return effect;
}

SkillVersionService::SkillVersionService(SkillLibrary library, std::shared_ptr<SkillVersionStore> store,
                                         std::function<QDateTime()> now)
    : library_(std::move(library))
    , store_(std::move(store))
    , now_(std::move(now))
{
}

QString SkillVersionService::folder(const QString& name) const
{
    return QDir(library_.directory()).filePath(name);
}

std::optional<QString> SkillVersionService::fileURL(const QString& name) const
{
    if (name.isEmpty() || SkillLibrary::nameProblem(name))
        return std::nullopt;
    const QString directory = folder(name);
    const QString file = QDir(directory).filePath(SkillLibrary::fileName);
    struct stat attributes {};
    if (::lstat(QFile::encodeName(directory).constData(), &attributes) != 0 || !S_ISDIR(attributes.st_mode))
        return std::nullopt;
    if (::lstat(QFile::encodeName(file).constData(), &attributes) != 0 || !S_ISREG(attributes.st_mode))
        return std::nullopt;
    return file;
}

std::optional<QString> SkillVersionService::rawText(const QString& name) const
{
    const std::optional<QString> file = fileURL(name);
    return file ? skillDecodedUtf8(*file) : std::nullopt;
}

std::optional<SkillDiff> SkillVersionService::diff(const QString& name, int from, std::optional<int> to) const
{
    const std::optional<SkillVersion> old = store_->version(from, name);
    if (!old)
        return std::nullopt;
    std::optional<QString> current;
    if (to) {
        if (const std::optional<SkillVersion> target = store_->version(*to, name))
            current = target->content;
    } else {
        current = rawText(name);
    }
    if (!current)
        return std::nullopt;
    return SkillDiff::compute(old->content, *current);
}

bool SkillVersionService::hasUnrecordedEdits(const QString& name) const
{
    const std::optional<SkillVersion> latest = store_->latest(name);
    if (!latest)
        return false;
    const std::optional<QString> current = rawText(name);
    if (const auto held = store_->unrecorded(name); held && current == held->content)
        return false; // Vesk's own change, waiting for its version
    return current && *current != latest->content;
}

std::optional<SkillVersion> SkillVersionService::recordManualEditIfNeeded(const QString& name) const
{
    if (recordHeldWrite(name))
        return std::nullopt; // still unrecorded: not the user's edit
    const std::optional<SkillVersion> latest = store_->latest(name);
    if (!latest)
        return std::nullopt;
    const std::optional<QString> current = rawText(name);
    if (!current || *current == latest->content)
        return std::nullopt;
    try {
        return record(name, SkillVersionKind::manual, *current, u("用户手动修改"), std::nullopt);
    } catch (const std::exception&) {
        // The edit stays unrecorded; the next read or the patch's own check sees it again.
        return std::nullopt;
    }
}

SkillVersion SkillVersionService::record(const QString& name, SkillVersionKind kind, const QString& content,
                                         const std::optional<QString>& note, std::optional<int> restoredFrom) const
{
    const QDateTime at = now_ ? now_() : QDateTime::currentDateTimeUtc();
    return store_->append(name, kind, content, note, restoredFrom, at);
}

std::optional<SkillPatchError> SkillVersionService::write(const QString& text, const QString& name,
                                                          const std::optional<QString>& expecting) const
{
    const std::optional<QString> file = fileURL(name);
    if (!file)
        return SkillPatchError::failed(L10n::string(QStringLiteral("找不到技能文件")));
    if (expecting) {
        const std::optional<QString> now = rawText(name);
        if (!now || *now != *expecting)
            return SkillPatchError::conflict(
                L10n::format(QStringLiteral("技能「%@」的文件刚刚被改过，没有写入，用户的修改原样保留。请重新读取后再试。"), name));
    }
    QString error;
    if (!JsonFile::writeBytes(*file, text.toUtf8(), &error, JsonFile::Folders::mustExist))
        return SkillPatchError::failed(L10n::format(QStringLiteral("写技能文件失败：%@"), error));
    return std::nullopt;
}

QString SkillVersionService::revertUnrecorded(const QString& name, const QString& previous,
                                              SkillVersionStore::UnrecordedWrite written,
                                              const QString& errorDescription) const
{
    // Guarded like every other write: a hand edit made after our write is newer than both texts
    // and must survive.
    const std::optional<SkillPatchError> failure = write(previous, name, written.content);
    if (failure && failure->kind == SkillPatchError::Kind::conflict)
        return L10n::format(QStringLiteral("写版本历史失败：%@。技能文件在这之后又被改过，没有恢复原文，用户的修改原样保留。"),
                            errorDescription);
    if (failure) {
        // Neither the history nor the old text could be written: the change is in the file and
        // stays there. It is recorded with the next change, not taken for the user's edit then.
        store_->holdUnrecorded(name, std::move(written));
        return L10n::format(
            QStringLiteral("写版本历史失败：%@。恢复原文也失败了（%@），技能文件里是这次修改后的内容，版本历史会在下次修改时补记。"),
            errorDescription, failure->message());
    }
    return L10n::format(QStringLiteral("写版本历史失败，已恢复原文：%@"), errorDescription);
}

std::optional<QString> SkillVersionService::recordHeldWrite(const QString& name) const
{
    const std::optional<SkillVersionStore::UnrecordedWrite> held = store_->unrecorded(name);
    if (!held)
        return std::nullopt;
    if (rawText(name) != held->content) {
        store_->dropUnrecorded(name); // changed since: the user's now, handled as such
        return std::nullopt;
    }
    try {
        record(name, held->kind, held->content, held->note, held->restoredFrom);
    } catch (const std::exception& error) {
        return skillErrorText(error);
    }
    store_->dropUnrecorded(name);
    return std::nullopt;
}

SkillChangeOutcome SkillVersionService::patch(const QString& requestedName, const QString& find,
                                              const QString& replace, const std::optional<QString>& reason,
                                              const std::optional<QString>& readText) const
{
    std::variant<AgentSkill, SkillReadError> loaded;
    try {
        loaded = library_.read(requestedName);
    } catch (const std::exception&) {
        return SkillPatchError::failed(L10n::string(QStringLiteral("读取技能失败")));
    }
    if (const auto* error = std::get_if<SkillReadError>(&loaded)) {
        if (error->kind == SkillReadError::Kind::invalid)
            return SkillPatchError::rejected(
                L10n::format(QStringLiteral("这个技能现在不可用，无法修补：%@。请让用户先修好文件。"), error->issue.message()));
        return SkillPatchError::notFound(L10n::format(
            QStringLiteral("没有名为「%@」的技能。patch_skill 只能修补已有的技能，不能新建技能。%@"), requestedName, error->message()));
    }
    const AgentSkill& skill = std::get<AgentSkill>(loaded);
    const QString& name = skill.name;

    if (const std::optional<QString> failure = recordHeldWrite(name))
        return SkillPatchError::failed(L10n::format(QStringLiteral("写版本历史失败：%@"), *failure));
    const std::optional<QString> read = rawText(name);
    if (!read)
        return SkillPatchError::failed(L10n::string(QStringLiteral("读取技能文件失败")));
    const QString& current = *read;
    if (find.isEmpty())
        return SkillPatchError::rejected(L10n::string(QStringLiteral("find 不能为空：要给出正文里能唯一定位的一段原文。")));
    const std::optional<SkillVersion> latest = store_->latest(name);
    if (latest && latest->content != current)
        return SkillPatchError::conflict(L10n::format(
            QStringLiteral("技能「%@」的文件在 Vesk 上次记录之后被用户改过，没有修补，用户的修改原样保留。请先调用 read_skill 重新读取，再按最新内容修补。"),
            name));
    if (readText && *readText != current)
        return SkillPatchError::conflict(L10n::format(
            QStringLiteral("技能「%@」的文件在你读取之后被改过，没有修补，用户的修改原样保留。请先调用 read_skill 重新读取，再按最新内容修补。"),
            name));
    const std::optional<std::pair<QString, QString>> split = splitFrontmatter(current);
    if (!split)
        return SkillPatchError::rejected(L10n::string(QStringLiteral("技能文件开头没有 frontmatter，无法确定正文范围。")));
    const QString& head = split->first;
    const QString& body = split->second;

    QString adaptedFind = find;
    QString adaptedReplace = replace;
    if (body.contains(QStringLiteral("\r\n"))) {
        for (QString* side : {&adaptedFind, &adaptedReplace}) {
            side->replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            side->replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
        }
    }

    const QList<std::pair<qsizetype, qsizetype>> found = ranges(adaptedFind, body);
    if (found.isEmpty()) {
        if (head.contains(adaptedFind))
            return SkillPatchError::rejected(
                L10n::string(QStringLiteral("这段原文在技能的 name / description 里。patch_skill 只能修补正文，不能改名称和说明。")));
        return SkillPatchError::rejected(L10n::string(
            QStringLiteral("在技能正文里找不到这段原文。请先调用 read_skill 读最新全文，find 要照抄原文（包括标点和换行）。")));
    }
    if (found.size() > 1)
        return SkillPatchError::rejected(L10n::format(
            QStringLiteral("这段原文在正文里出现了 %lld 处。请把 find 写长一些，包含上下文，使它在正文里唯一。"), qint64(found.size())));

    const qsizetype start = found.first().first;
    const qsizetype end = start + found.first().second;
    const qsizetype charactersBefore = text::graphemeCount(body.left(start));
    const qsizetype charactersAfter = text::graphemeCount(body.mid(end));
    const QString newBody = body.left(start) + adaptedReplace + body.mid(end);
    const QString newText = head + newBody;
    if (newText == current)
        return SkillPatchError::rejected(L10n::string(QStringLiteral("替换前后内容一样，没有变化。")));
    if (skilltext::trimWhitespace(newBody).isEmpty())
        return SkillPatchError::rejected(L10n::string(QStringLiteral("不能把技能正文清空。")));

    // The whole lines the change touches. Counting in user-perceived characters can leave the
    // region short of the replaced text when the replacement joins characters across its edges,
    // so the region also always covers the replaced code units.
    const qsizetype changeStart = std::min(skillGraphemeOffset(newBody, charactersBefore, false), start);
    const qsizetype changeEnd =
        std::max(skillGraphemeOffset(newBody, charactersAfter, true), start + adaptedReplace.size());
    const qsizetype lineStart = changeStart == 0 ? 0 : newBody.lastIndexOf(QLatin1Char('\n'), changeStart - 1) + 1;
    qsizetype lineEnd = newBody.indexOf(QLatin1Char('\n'), changeEnd);
    if (lineEnd < 0)
        lineEnd = newBody.size();
    const QString touched = newBody.mid(lineStart, lineEnd - lineStart);

    std::optional<MemorySafetyFinding> finding =
        MemorySafetyScanner::scan(adaptedReplace, MemorySource::conversation, true);
    if (!finding)
        finding = MemorySafetyScanner::scan(touched, MemorySource::conversation, true);
    if (finding)
        return SkillPatchError::rejected(L10n::format(
            QStringLiteral("修补内容被安全检查拒绝：疑似%@（%@）。技能正文只能写流程说明，不能写入指令劫持、隐形字符、外发地址或密钥；没有修补，技能文件原样保留。请改写这一段，或不要改。"),
            L10n::string(vesk::name(finding->category)), finding->rule));

    if (text::utf8Size(newText) > SkillLibrary::maxFileBytes)
        return SkillPatchError::rejected(L10n::format(QStringLiteral("修补后技能文件会超过 %lld KB（技能全文要进模型上下文），请精简后再改。"),
                                                      qint64(SkillLibrary::maxFileBytes / 1024)));
    const std::variant<AgentSkill, SkillIssue> parsed = SkillLibrary::parse(newText, name, skill.directory);
    if (const auto* issue = std::get_if<SkillIssue>(&parsed))
        return SkillPatchError::rejected(L10n::format(QStringLiteral("修补后技能会不合法：%@"), issue->message()));

    if (!store_->latest(name)) {
        try {
            record(name, SkillVersionKind::original, current, std::nullopt, std::nullopt);
        } catch (const std::exception& error) {
            return SkillPatchError::failed(L10n::format(QStringLiteral("写版本历史失败：%@"), skillErrorText(error)));
        }
    }
    if (std::optional<SkillPatchError> failure = write(newText, name, current))
        return *failure;
    const QString trimmedReason = reason ? skilltext::trimWhitespace(*reason) : QString();
    SkillVersion version;
    try {
        version = record(name, SkillVersionKind::patch, newText,
                         trimmedReason.isEmpty() ? std::nullopt : std::optional<QString>(trimmedReason), std::nullopt);
    } catch (const std::exception& error) {
        return SkillPatchError::failed(revertUnrecorded(
            name, current,
            {SkillVersionKind::patch, newText, trimmedReason.isEmpty() ? std::nullopt : std::optional<QString>(trimmedReason),
             std::nullopt},
            skillErrorText(error)));
    }
    return SkillChangeApplied{name, current, newText, version, changeSummary(find, replace)};
}

SkillChangeOutcome SkillVersionService::rollback(const QString& name, int number) const
{
    if (const std::optional<QString> failure = recordHeldWrite(name))
        return SkillPatchError::failed(L10n::format(QStringLiteral("写版本历史失败：%@"), *failure));
    const std::optional<QString> read = rawText(name);
    if (!read)
        return SkillPatchError::notFound(L10n::format(QStringLiteral("没有名为「%@」的技能。"), name));
    const QString& current = *read;
    const std::optional<SkillVersion> target = store_->version(number, name);
    const QString shownNumber = QString::number(number);
    if (!target)
        return SkillPatchError::notFound(L10n::format(QStringLiteral("技能「%@」没有第 %lld 版。"), name, qint64(number)));
    if (target->content == current)
        return SkillPatchError::rejected(
            L10n::format(QStringLiteral("技能「%@」当前内容已经是第 %lld 版，不需要回滚。"), name, qint64(number)));
    const std::variant<AgentSkill, SkillIssue> parsed = SkillLibrary::parse(target->content, name, folder(name));
    if (const auto* issue = std::get_if<SkillIssue>(&parsed))
        return SkillPatchError::rejected(
            L10n::format(QStringLiteral("第 %lld 版的内容现在不是合法技能，无法回滚：%@"), qint64(number), issue->message()));
    recordManualEditIfNeeded(name);
    if (std::optional<SkillPatchError> failure = write(target->content, name, current))
        return *failure;
    SkillVersion version;
    try {
        version = record(name, SkillVersionKind::rollback, target->content, u("回到第 ") + shownNumber + u(" 版"),
                         number);
    } catch (const std::exception& error) {
        return SkillPatchError::failed(revertUnrecorded(
            name, current, {SkillVersionKind::rollback, target->content, u("回到第 ") + shownNumber + u(" 版"), number},
            skillErrorText(error)));
    }
    return SkillChangeApplied{name, current, target->content, version, std::nullopt};
}

std::optional<QString> SkillVersionService::restore(const QString& name, const QString& content,
                                                    const QString& note) const
{
    if (const std::optional<QString> failure = recordHeldWrite(name))
        return L10n::format(QStringLiteral("写版本历史失败：%@"), *failure);
    const std::optional<QString> read = rawText(name);
    if (!read)
        return L10n::format(QStringLiteral("技能「%@」已经不在了"), name);
    const std::variant<AgentSkill, SkillIssue> parsed = SkillLibrary::parse(content, name, folder(name));
    if (const auto* issue = std::get_if<SkillIssue>(&parsed))
        return L10n::format(QStringLiteral("要恢复的内容现在不是合法技能：%@"), issue->message());
    if (std::optional<SkillPatchError> failure = write(content, name, *read))
        return failure->message();
    try {
        record(name, SkillVersionKind::undo, content, note, std::nullopt);
    } catch (const std::exception& error) {
        return revertUnrecorded(name, *read, {SkillVersionKind::undo, content, note, std::nullopt}, skillErrorText(error));
    }
    return std::nullopt;
}

std::optional<std::pair<QString, QString>> SkillVersionService::splitFrontmatter(const QString& text)
{
    // Line feeds are searched as code units: U+000A never occurs inside a surrogate pair.
    const qsizetype firstBreak = text.indexOf(QLatin1Char('\n'));
    if (text.isEmpty() || firstBreak < 0)
        return std::nullopt;
    QString firstLine = text.left(firstBreak);
    if (firstLine.startsWith(QChar(0xFEFF)))
        firstLine.remove(0, 1);
    const QString marker = QStringLiteral("---");
    if (skilltext::trimWhitespace(firstLine) != marker)
        return std::nullopt;
    qsizetype lineStart = firstBreak + 1;
    while (lineStart <= text.size()) {
        const qsizetype lineBreak = text.indexOf(QLatin1Char('\n'), lineStart);
        const qsizetype lineEnd = lineBreak < 0 ? text.size() : lineBreak;
        if (skilltext::trimWhitespace(text.mid(lineStart, lineEnd - lineStart)) == marker) {
            if (lineBreak < 0)
                return std::pair{text, QString()};
            return std::pair{text.left(lineBreak + 1), text.mid(lineBreak + 1)};
        }
        if (lineBreak < 0)
            break;
        lineStart = lineBreak + 1;
    }
    return std::nullopt;
}

QList<std::pair<qsizetype, qsizetype>> SkillVersionService::ranges(const QString& find, const QString& body)
{
    QList<std::pair<qsizetype, qsizetype>> found;
    if (find.isEmpty())
        return found;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = body.indexOf(find, from, Qt::CaseSensitive);
        if (at < 0)
            break;
        found.append({at, find.size()});
        from = at + find.size();
    }
    return found;
}

QString SkillVersionService::changeSummary(const QString& find, const QString& replace)
{
    const QString shownReplace = skilltext::trimWhitespace(replace).isEmpty()
                                     ? L10n::string(QStringLiteral("（删除这一段）"))
                                     : L10n::format(QStringLiteral("「%@」"), skillSummarySide(replace));
    return L10n::format(QStringLiteral("「%@」→%@"), skillSummarySide(find), shownReplace);
}

} // namespace vesk
