#include "core/episodes/knowledge_base_store.h"

#include "core/base/background.h"
#include "core/base/date_coding.h"
#include "core/base/json.h"
#include "core/base/log.h"
#include "core/base/private_storage.h"
#include "core/base/text_units.h"
#include "core/config/settings_store.h"
#include "core/config/vesk_config.h"
#include "core/segmentation/session_analysis.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace vesk {

using text::u;

const QString KnowledgeBaseStore::defaultSourceName = u("内置知识库");
const QString KnowledgeBaseStore::chosenSourceName = u("资料目录");
const QString KnowledgeBaseStore::missingFolderError = u("所选知识库目录不存在，请重新选择");
const QString KnowledgeBaseStore::chooserTitle = u("选择知识库资料目录");
const QString KnowledgeBaseStore::chooserMessage = u("Vesk 会读取其中的 Markdown 和纯文本，用于校准产品事实与任务建议。");
const QString KnowledgeBaseStore::readmeText = u(
    "# Vesk 知识库\n"
    "\n"
    "把产品说明、功能边界、项目背景、术语表和 SOP 写成 Markdown 或纯文本放在这里。Vesk 会在录制分析时只检索与当前任务相关的片段，用它们校准任务描述和下一步建议。\n"
    "\n"
    "建议每份文件包含：\n"
    "- 产品/项目名称与常用别名\n"
    "- 已有功能与明确不支持的能力\n"
    "- 当前阶段目标、交付物和验收标准\n"
    "- 固定流程、角色与术语\n"
    "\n"
    "不要存放密码、API Key、访问令牌或其他敏感凭证。");

namespace {

const QString kbLogTag = QStringLiteral("Vesk][KB");

QDateTime modifiedOrDistantPast(const QFileInfo& info)
{
    const QDateTime modified = info.lastModified();
    return modified.isValid() ? modified.toUTC() : dates::distantPast();
}

// The grapheme boundaries of a text, its end included (not its start).
QList<qsizetype> graphemeEnds(const QString& text)
{
    QList<qsizetype> ends;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary())
        ends.append(end);
    return ends;
}

bool isSupportedReference(const QFileInfo& info)
{
    const QString suffix = info.suffix().toLower();
    return suffix == QLatin1String("md") || suffix == QLatin1String("markdown") || suffix == QLatin1String("txt");
}

std::optional<QString> readUtf8(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

void appendReferenceDocuments(QList<KnowledgeDocument>& out, const QString& folder, const QString& sourceName,
                              std::optional<QString>& error)
{
    const QFileInfo folderInfo(folder);
    if (!folderInfo.exists() || !folderInfo.isDir()) {
        if (sourceName == KnowledgeBaseStore::chosenSourceName)
            error = KnowledgeBaseStore::missingFolderError;
        return;
    }
    const QString root = folderInfo.absoluteFilePath();
    const QString rootPrefix = root + QLatin1Char('/');
    qsizetype taken = 0;
    // Hidden entries are neither listed nor entered; links to folders are not followed.
    QDirIterator walk(root, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (walk.hasNext() && taken < KnowledgeBaseStore::maxReferenceFiles) {
        const QString path = walk.next();
        const QFileInfo info = walk.fileInfo();
        if (!isSupportedReference(info) || !info.isFile())
            continue;
        if (info.size() > KnowledgeBaseStore::maxFileBytes)
            continue;
        const std::optional<QString> content = readUtf8(path);
        if (!content)
            continue;
        QString relative = path;
        relative.remove(rootPrefix);
        const QStringList chunks = KnowledgeBaseStore::chunk(*content, KnowledgeBaseStore::chunkCharacters);
        const QDateTime modified = modifiedOrDistantPast(info);
        for (qsizetype index = 0; index < chunks.size() && taken < KnowledgeBaseStore::maxReferenceFiles; ++index) {
            QString title = sourceName + QLatin1Char('/') + relative;
            if (chunks.size() >= 2)
                title += QLatin1Char('#') + QString::number(index + 1);
            out.append(KnowledgeDocument{QStringLiteral("ref:") + path + QLatin1Char(':') + QString::number(index), title,
                                         chunks.at(index), KnowledgeDocument::Kind::reference, modified});
            ++taken;
        }
    }
}

std::optional<KnowledgeDocument> workMemoryDocument(const QString& path, const QDateTime& modified)
{
    const std::optional<QByteArray> bytes = JsonFile::readFile(path);
    if (!bytes)
        return std::nullopt;
    SessionAnalysis analysis;
    try {
        analysis = SessionAnalysis::decode(*bytes, DateEncoding::iso8601);
    } catch (const DecodeError&) {
        return std::nullopt;
    }
    QStringList lines;
    if (analysis.sessionCoreGoal && !analysis.sessionCoreGoal->isEmpty())
        lines.append(u("核心目标：") + *analysis.sessionCoreGoal);
    if (analysis.sessionNarrative && !analysis.sessionNarrative->isEmpty())
        lines.append(u("工作概述：") + *analysis.sessionNarrative);
    if (analysis.storylines) {
        for (qsizetype i = 0; i < std::min<qsizetype>(8, analysis.storylines->size()); ++i) {
            const Storyline& storyline = analysis.storylines->at(i);
            lines.append(u("主线：") + storyline.title + u("；") + storyline.summary);
        }
    }
    if (lines.isEmpty()) {
        for (qsizetype i = 0; i < std::min<qsizetype>(12, analysis.tasks.size()); ++i) {
            const TaskSegment& task = analysis.tasks.at(i);
            lines.append(u("任务：") + task.taskName + u("；") + task.description);
        }
    }
    if (lines.isEmpty())
        return std::nullopt;
    return KnowledgeDocument{QStringLiteral("memory:") + analysis.sessionId, u("录制记忆/") + analysis.sessionId,
                             lines.join(QLatin1Char('\n')), KnowledgeDocument::Kind::workMemory, modified};
}

void appendWorkMemory(QList<KnowledgeDocument>& out, const QString& analysisFolder)
{
    const QDir folder(analysisFolder);
    if (!folder.exists())
        return;
    struct Candidate {
        QString path;
        QDateTime modified;
    };
    QList<Candidate> candidates;
    const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& info : entries) {
        if (!info.fileName().startsWith(QLatin1String("session_")) || info.suffix() != QLatin1String("json"))
            continue;
        if (info.size() > KnowledgeBaseStore::maxAnalysisBytes)
            continue;
        candidates.append({info.absoluteFilePath(), modifiedOrDistantPast(info)});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.modified > b.modified; });
    const qsizetype count = std::min<qsizetype>(candidates.size(), KnowledgeBaseStore::maxMemorySessions);
    for (qsizetype i = 0; i < count; ++i) {
        if (auto document = workMemoryDocument(candidates.at(i).path, candidates.at(i).modified))
            out.append(std::move(*document));
    }
}

} // namespace

KnowledgeBaseStore::KnowledgeBaseStore(SettingsStore& settings, QString dataDirectory, KnowledgeFolderChooser* chooser,
                                       Clock& clock, QObject* parent)
    : QObject(parent)
    , settings_(settings)
    , dataDirectory_(std::move(dataDirectory))
    , chooser_(chooser)
    , clock_(clock)
{
    pool_.setMaxThreadCount(1);
    folderError_ = makeLocalFolder();
    refresh();
}

std::optional<QString> KnowledgeBaseStore::makeLocalFolder() const
{
    QString error;
    if (!PrivateStorage::makeFolder(defaultFolder(), &error))
        return u("无法创建知识库目录：") + error;
    const QString readme = QDir(defaultFolder()).filePath(readmeName);
    if (!QFileInfo::exists(readme) && !JsonFile::writeBytes(readme, readmeText.toUtf8(), &error))
        return u("无法创建知识库目录：") + error;
    return std::nullopt;
}

bool KnowledgeBaseStore::ensureLocalFolder()
{
    const std::optional<QString> error = makeLocalFolder();
    if (error)
        setLastError(error);
    return !error;
}

KnowledgeBaseStore::~KnowledgeBaseStore()
{
    pool_.waitForDone();
}

QString KnowledgeBaseStore::defaultFolder() const
{
    return QDir(dataDirectory_).filePath(folderName);
}

std::optional<QString> KnowledgeBaseStore::selectedFolder() const
{
    QString path = text::trimmed(settings_.knowledgeBaseFolderPath());
    if (path.isEmpty())
        return std::nullopt;
    if (path == QLatin1String("~"))
        path = QDir::homePath();
    else if (path.startsWith(QLatin1String("~/")))
        path = QDir::homePath() + path.mid(1);
    return path;
}

void KnowledgeBaseStore::refresh()
{
    const quint64 generation = ++refreshGeneration_;
    runInPoolThen(
        this, pool_,
        [defaultFolder = defaultFolder(), chosen = selectedFolder(),
         analysis = QDir(dataDirectory_).filePath(QStringLiteral("analysis"))] {
            return buildIndex(defaultFolder, chosen, analysis);
        },
        [this, generation](Index index) {
            if (generation == refreshGeneration_)
                apply(std::move(index));
        });
}

KnowledgeBaseStore::Index KnowledgeBaseStore::buildIndex(const QString& defaultFolder,
                                                         const std::optional<QString>& chosenFolder,
                                                         const QString& analysisFolder)
{
    Index index;
    appendReferenceDocuments(index.documents, defaultFolder, defaultSourceName, index.error);
    // The same folder reached by another spelling (a trailing slash, "..", a link) is read once.
    if (chosenFolder && paths::resolvingSymlinks(*chosenFolder) != paths::resolvingSymlinks(defaultFolder))
        appendReferenceDocuments(index.documents, *chosenFolder, chosenSourceName, index.error);
    appendWorkMemory(index.documents, analysisFolder);
    return index;
}

void KnowledgeBaseStore::apply(Index index)
{
    documents_ = std::move(index.documents);
    int references = 0;
    int memories = 0;
    for (const KnowledgeDocument& document : documents_)
        (document.kind == KnowledgeDocument::Kind::reference ? references : memories) += 1;
    std::optional<QString> error = index.error;
    if (folderError_) {
        error = folderError_;
        folderError_.reset();
    }
    setLastError(error);
    if (references != referenceCount_) {
        referenceCount_ = references;
        emit referenceCountChanged();
    }
    if (memories != memoryCount_) {
        memoryCount_ = memories;
        emit memoryCountChanged();
    }
    const QDateTime now = clock_.now();
    if (lastRefreshAt_ != now) {
        lastRefreshAt_ = now;
        emit lastRefreshAtChanged();
    }
    logLine(kbLogTag, u("已索引资料 ") + QString::number(referenceCount_) + u(" 段、跨次记忆 ") +
                          QString::number(memoryCount_) + u(" 条"));
    emit refreshFinished();
}

void KnowledgeBaseStore::setLastError(const std::optional<QString>& error)
{
    if (lastError_ == error)
        return;
    lastError_ = error;
    emit lastErrorChanged();
}

std::optional<QString> KnowledgeBaseStore::context(const QString& query, qsizetype maxCharacters,
                                                   bool includeWorkMemory) const
{
    if (includeWorkMemory)
        return KnowledgeRetriever::context(query, documents_, maxCharacters, maxContextResults);
    QList<KnowledgeDocument> references;
    for (const KnowledgeDocument& document : documents_) {
        if (document.kind == KnowledgeDocument::Kind::reference)
            references.append(document);
    }
    return KnowledgeRetriever::context(query, references, maxCharacters, maxContextResults);
}

void KnowledgeBaseStore::chooseFolder()
{
    if (!chooser_)
        return;
    const std::optional<QString> folder = chooser_->chooseFolder(chooserTitle, chooserMessage);
    if (!folder)
        return;
    settings_.setKnowledgeBaseFolderPath(*folder);
    refresh();
}

void KnowledgeBaseStore::useDefaultFolder()
{
    settings_.setKnowledgeBaseFolderPath(QString());
    refresh();
}

QStringList KnowledgeBaseStore::chunk(const QString& text, qsizetype maxCharacters)
{
    QStringList chunks;
    const QString whole = text::trimmed(text);
    if (whole.isEmpty() || maxCharacters < 1)
        return chunks;
    QString current;
    qsizetype currentLength = 0;
    for (const QString& piece : whole.split(QStringLiteral("\n\n"))) {
        const QString paragraph = text::trimmed(piece);
        if (paragraph.isEmpty())
            continue;
        const QList<qsizetype> ends = graphemeEnds(paragraph);
        const qsizetype length = ends.size();
        if (!current.isEmpty() && currentLength + length + 2 > maxCharacters) {
            chunks.append(current);
            current.clear();
            currentLength = 0;
        }
        if (length > maxCharacters) {
            // Whole pieces of maxCharacters; the rest (at most maxCharacters) stays current.
            qsizetype start = 0;
            qsizetype taken = 0;
            while (length - taken > maxCharacters) {
                const qsizetype end = ends.at(taken + maxCharacters - 1);
                chunks.append(paragraph.mid(start, end - start));
                start = end;
                taken += maxCharacters;
            }
            current = paragraph.mid(start);
            currentLength = length - taken;
            continue;
        }
        if (!current.isEmpty()) {
            current += QStringLiteral("\n\n");
            currentLength += 2;
        }
        current += paragraph;
        currentLength += length;
    }
    if (!current.isEmpty())
        chunks.append(current);
    return chunks;
}

} // namespace vesk
