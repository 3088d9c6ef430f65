#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace vesk {

class SessionStore;

// The playback tab: the selected recording's screenshots in file-name order (a screenshot's frame
// index is its position), the selected one, stepping without wrap-around, and the verdicts on the
// selected frame. The list is read when the tab is made and when the selected recording changes;
// the selection then starts at the first screenshot. Main thread; the store must outlive it.
class PlaybackModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The detail sheet creates the playback tab")
    Q_PROPERTY(int count READ count NOTIFY listChanged)
    // -1: none.
    Q_PROPERTY(int selectedIndex READ selectedIndex WRITE setSelectedIndex NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedPath READ selectedPath NOTIFY selectionChanged)
    // While the fullscreen viewer is open the tab's own keys do nothing.
    Q_PROPERTY(bool fullscreenOpen READ fullscreenOpen WRITE setFullscreenOpen NOTIFY fullscreenOpenChanged)
    // The stored verdict on the selected frame: "correct", "wrong" or "" for none.
    Q_PROPERTY(QString selectedVerdict READ selectedVerdict NOTIFY verdictChanged)
    // The kinds of a wrong verdict, joined as stored.
    Q_PROPERTY(QString selectedVerdictIssues READ selectedVerdictIssues NOTIFY verdictChanged)
    // The selected frame's stored analysis, empty when it has none: {taskName, topic, isTaskSwitch,
    // confidence, confidenceColor, currentStep, contacts, predictedNextStep, reasoning, l3Shown,
    // goal, intent, confidenceReason, evidence, links}.
    Q_PROPERTY(QVariantMap selectedAnalysis READ selectedAnalysis NOTIFY analysisChanged)
    // The fullscreen viewer: the shown position (-1 none) and whether it fits the image to the window.
    Q_PROPERTY(int fullscreenIndex READ fullscreenIndex NOTIFY fullscreenChanged)
    Q_PROPERTY(QString fullscreenPath READ fullscreenPath NOTIFY fullscreenChanged)
    Q_PROPERTY(bool fullscreenFit READ fullscreenFit NOTIFY fullscreenChanged)
    // Why the last verdict given here was not stored; empty when it was.
    Q_PROPERTY(QString feedbackError READ feedbackError NOTIFY verdictChanged)

public:
    enum Role { pathRole = Qt::UserRole + 1, numberRole, appNameRole, fileNameRole };

    explicit PlaybackModel(SessionStore& sessions, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(paths_.size()); }
    const QStringList& paths() const { return paths_; }
    int selectedIndex() const { return selected_; }
    void setSelectedIndex(int index);
    QString selectedPath() const;
    bool fullscreenOpen() const { return fullscreenOpen_; }
    void setFullscreenOpen(bool open);
    QString selectedVerdict() const;
    QString selectedVerdictIssues() const;
    QVariantMap selectedAnalysis() const;
    int fullscreenIndex() const { return fullscreenIndex_; }
    QString fullscreenPath() const;
    bool fullscreenFit() const { return fullscreenFit_; }

    // Opens the viewer on the selected frame (the first without one), fitted to the window.
    Q_INVOKABLE void openFullscreen();
    Q_INVOKABLE void closeFullscreen();
    // Moves the shown image, and the tab's selection with it; nothing past either end.
    Q_INVOKABLE void navigateFullscreen(int step);
    Q_INVOKABLE void toggleFullscreenFit();
    // The viewer's keys: arrows, Return (Shift+Return back), Space and Esc. True when the key is
    // the viewer's, also when it had nothing to do.
    Q_INVOKABLE bool handleFullscreenKey(int key, int modifiers);    QString feedbackError() const { return feedbackError_; }

    // Moves the selection by `step`; nothing past either end or without a selection.
    Q_INVOKABLE void step(int step);
    // Records the selected frame as correctly analysed; false (and `feedbackError`) when that
    // could not be stored.
    Q_INVOKABLE bool markCorrect();
    // Records the selected frame as correctly analysed, then moves one frame on; stays when the
    // verdict could not be stored.
    Q_INVOKABLE void markCorrectAndAdvance();
    // The tab's keys: arrows, Return (Shift+Return back), "y" and "n". True when the key is the
    // tab's, also when it had nothing to do.
    Q_INVOKABLE bool handleKey(int key, int modifiers);

signals:
    void listChanged();
    void selectionChanged();
    void fullscreenOpenChanged();
    void verdictChanged();
    void analysisChanged();
    void fullscreenChanged();
    // The user reports the frame's analysis as wrong: the feedback sheet opens for it.
    void feedbackRequested(int frameIndex);

private:
    void reload();

    SessionStore& sessions_;
    QStringList paths_;
    int selected_ = -1;
    bool fullscreenOpen_ = false;
    int fullscreenIndex_ = -1;
    bool fullscreenFit_ = true;
    QString feedbackError_;
};

} // namespace vesk
