#pragma once

#include "core/base/clock.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QTimeZone>
#include <QTimer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <stop_token>

namespace vesk {

// One export of the narrative report as a PNG image: the steps between the offscreen page the
// view renders (ReportImageExportView.qml) and the file written beside the user's other files.
//
// The view loads `html` into a web view `pageWidth` wide and reports each step back here; this
// object decides what comes next. The page is measured, grown to its full height (at least 800),
// every section is brought to its final state by the renderer, and the grab is saved under a free
// name. A page that fails to load, a web process that ends, a height that is no number, a grab
// without an image and the timeout all end the export without a file. `finished` is emitted
// exactly once. Main thread.
class ReportImageExport : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The report screen starts exports")
    Q_PROPERTY(QString html READ html CONSTANT)
    Q_PROPERTY(int pageWidth READ pageWidth CONSTANT)
    Q_PROPERTY(int pageHeight READ pageHeight NOTIFY pageHeightChanged)
    Q_PROPERTY(Stage stage READ stage NOTIFY stageChanged)
    Q_PROPERTY(QString finalStateScript READ finalStateScript NOTIFY pageHeightChanged)
    Q_PROPERTY(QString finalStateCheck READ finalStateCheck CONSTANT)

public:
    enum class Stage { loading, measuring, settling, grabbing, finished };
    Q_ENUM(Stage)

    struct Dependencies {
        Clock* clock = nullptr;                           // systemClock()
        QString folder;                                   // where the image goes (the Desktop)
        QTimeZone timeZone = QTimeZone::systemTimeZone(); // of the file name's time
        std::chrono::milliseconds timeout = std::chrono::seconds(30);
    };

    static constexpr int exportWidth = 440;
    static constexpr int minimumHeight = 800;
    static constexpr int initialHeight = 100;

    ReportImageExport(QString html, Dependencies dependencies, QObject* parent = nullptr);
    ~ReportImageExport() override;

    QString html() const { return html_; }
    int pageWidth() const { return exportWidth; }
    int pageHeight() const { return pageHeight_; }
    Stage stage() const { return stage_; }
    // Run in the page once the view was told its full height: starts every paused entrance, ends
    // every animation in its final state (an endless one is paused), then counts the frames the
    // page draws at its full height.
    QString finalStateScript() const;
    // Evaluates to true once three frames were drawn at the full height, so the view has the
    // settled page to show.
    static QString finalStateCheck();

    // Starts the timeout; the view starts loading on its own.
    void start();

    // --- Reports from the view ---
    Q_INVOKABLE void loadFinished(bool succeeded);
    Q_INVOKABLE void renderProcessEnded();
    // The page's scroll height as the page's script gave it.
    Q_INVOKABLE void heightMeasured(const QVariant& height);
    // Whether the flag of finalStateScript is up yet.
    Q_INVOKABLE void finalStateChecked(const QVariant& reached);
    // The grabbed page (a QImage), or anything else when the grab failed. A grab whose last
    // screenful is still blank (the web view has not shown the grown page yet) is taken again.
    Q_INVOKABLE void imageGrabbed(const QVariant& image);

    // Why the export ended without a file, for the user (a string-table key or the writer's error
    // text); empty while it runs and after a success.
    QString failureReason() const { return failureReason_; }

    // Whether the bottom of a grab shows drawn content and not only the page colour: the report
    // ends with its closing words and footer, so a blank bottom means the page is not shown yet.
    static bool looksDrawn(const QImage& image);

    // How often the view is asked to check the final state while settling.
    static constexpr std::chrono::milliseconds checkInterval{50};

signals:
    void pageHeightChanged();
    void stageChanged();
    // The view measures the page and calls heightMeasured.
    void measureRequested();
    // The view has grown to pageHeight: it runs finalStateScript.
    void settleRequested();
    // The view evaluates finalStateCheck and calls finalStateChecked.
    void finalStateCheckRequested();
    // The view lets the window draw the settled page, grabs it and calls imageGrabbed.
    void grabRequested();
    // Once: the written file, or an empty path when the export failed.
    void finished(const QString& path);

private:
    void setStage(Stage stage);
    // Ends without a file: `reason` for the log, `told` for the user.
    void fail(const QString& reason, const QString& told = QStringLiteral("报告页面没能画成图片"));
    void finish(const QString& path);

    QString html_;
    Dependencies deps_;
    Clock& clock_;
    int pageHeight_ = initialHeight;
    Stage stage_ = Stage::loading;
    QString failureReason_;
    QTimer checkTimer_;
    QTimer regrabTimer_;
    std::stop_source timeoutStop_;
};

} // namespace vesk
