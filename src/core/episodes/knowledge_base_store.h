#pragma once

#include "core/base/clock.h"
#include "core/base/worker_pool.h"
#include "core/vision/knowledge_retriever.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

class SettingsStore;

// Asks the user for one folder. The application's is a folder dialog (core has no widgets); tests
// answer with a fake. Main thread; may block while the dialog is open.
class KnowledgeFolderChooser {
public:
    virtual ~KnowledgeFolderChooser() = default;
    // A folder the user confirmed (existing or made in the chooser), or nothing on cancel.
    virtual std::optional<QString> chooseFolder(const QString& title, const QString& message) = 0;
};

// The local knowledge base: the user's reference notes (Markdown and plain text in the default
// folder "knowledge" of the data folder and in the folder the user chose) cut into chunks of at
// most 1,600 user-perceived characters, plus one work-memory entry per recent recording analysis.
// Everything is rebuilt by refresh(); the index lives in memory only.
//
// Main thread. The file walks and the decoding of the analyses run on the store's own thread pool;
// `documents` and the counts change in one step on the main thread when a refresh ends
// (refreshFinished), and a refresh started later supersedes one still running. The destructor waits
// for a walk still running.
class KnowledgeBaseStore final : public QObject {
    Q_OBJECT
    Q_PROPERTY(int referenceCount READ referenceCount NOTIFY referenceCountChanged)
    Q_PROPERTY(int memoryCount READ memoryCount NOTIFY memoryCountChanged)
    Q_PROPERTY(QDateTime lastRefreshAt READ lastRefreshAtValue NOTIFY lastRefreshAtChanged)
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY lastErrorChanged)

public:
    static inline const QString folderName = QStringLiteral("knowledge");
    static inline const QString readmeName = QStringLiteral("README.md");
    static constexpr qsizetype maxReferenceFiles = 200;    // chunks taken from one folder
    static constexpr qint64 maxFileBytes = 512000;         // largest reference file read
    static constexpr qsizetype maxMemorySessions = 20;     // newest analyses read for work memory
    static constexpr qint64 maxAnalysisBytes = 4000000;    // largest analysis file read
    static constexpr qsizetype chunkCharacters = 1600;
    static constexpr qsizetype maxContextResults = 6;

    static const QString defaultSourceName;   // "内置知识库"
    static const QString chosenSourceName;    // "资料目录"
    static const QString missingFolderError;  // "所选知识库目录不存在，请重新选择"
    static const QString chooserTitle;
    static const QString chooserMessage;
    // The README written once into the default folder (no line break after the last line).
    static const QString readmeText;

    // Creates the default folder under `dataDirectory` (and its README when missing), then starts
    // the first refresh. A failure to create either becomes `lastError` once that refresh ends.
    // `chooser` may be null (chooseFolder() then does nothing); it must outlive the store.
    KnowledgeBaseStore(SettingsStore& settings, QString dataDirectory, KnowledgeFolderChooser* chooser,
                       Clock& clock = systemClock(), QObject* parent = nullptr);
    ~KnowledgeBaseStore() override;

    int referenceCount() const { return referenceCount_; }
    int memoryCount() const { return memoryCount_; }
    const std::optional<QDateTime>& lastRefreshAt() const { return lastRefreshAt_; }
    QDateTime lastRefreshAtValue() const { return lastRefreshAt_.value_or(QDateTime()); }
    const std::optional<QString>& lastError() const { return lastError_; }
    QString lastErrorText() const { return lastError_.value_or(QString()); }

    // The chunks of the default folder, then of the chosen folder, then the work-memory entries.
    const QList<KnowledgeDocument>& documents() const { return documents_; }
    QString defaultFolder() const;
    // The chosen folder: the setting trimmed, "~" expanded to the home folder; nothing when blank.
    std::optional<QString> selectedFolder() const;

    // Rebuilds the index in the background; refreshFinished() when it is in place.
    Q_INVOKABLE void refresh();
    // The retriever's context over every document (or the reference documents only), at most six.
    std::optional<QString> context(const QString& query, qsizetype maxCharacters, bool includeWorkMemory) const;
    // Lets the user pick the reference folder; a confirmed folder is stored in the settings and
    // refreshed, a cancel changes nothing.
    Q_INVOKABLE void chooseFolder();
    // Back to the default folder only: clears the setting and refreshes.
    Q_INVOKABLE void useDefaultFolder();
    // Makes the default folder and its README when missing; a failure becomes `lastError` at once
    // ("无法创建知识库目录：" and the cause) and gives false.
    Q_INVOKABLE bool ensureLocalFolder();

    // The text cut at blank lines into chunks of at most `maxCharacters` user-perceived characters:
    // paragraphs join while they fit (with a blank line between), an over-long paragraph is cut
    // hard and its tail starts the next chunk. Chunks never overlap.
    static QStringList chunk(const QString& text, qsizetype maxCharacters);

    // The result of one walk, built off the main thread.
    struct Index {
        QList<KnowledgeDocument> documents;
        std::optional<QString> error;
    };
    // One complete walk of the folders and the analyses; any thread. `chosenFolder` equal to the
    // default folder (after resolving links) is not read twice.
    static Index buildIndex(const QString& defaultFolder, const std::optional<QString>& chosenFolder,
                            const QString& analysisFolder);

signals:
    void referenceCountChanged();
    void memoryCountChanged();
    void lastRefreshAtChanged();
    void lastErrorChanged();
    // A refresh put its index in place.
    void refreshFinished();

private:
    void apply(Index index);
    // The failure text when the default folder or its README cannot be made.
    std::optional<QString> makeLocalFolder() const;
    void setLastError(const std::optional<QString>& error);

    SettingsStore& settings_;
    QString dataDirectory_;
    KnowledgeFolderChooser* chooser_;
    Clock& clock_;
    QList<KnowledgeDocument> documents_;
    int referenceCount_ = 0;
    int memoryCount_ = 0;
    std::optional<QDateTime> lastRefreshAt_;
    std::optional<QString> lastError_;
    std::optional<QString> folderError_;  // from construction, shown when the first refresh ends
    quint64 refreshGeneration_ = 0;
    WorkerPool pool_;
};

} // namespace vesk
