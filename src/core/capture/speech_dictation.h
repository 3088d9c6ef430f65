#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace vesk {

class SpeechRecognizer;

// The engine could not start ("Vesk.Dictation" errors carry codes -1 and -2).
class DictationError : public std::runtime_error {
public:
    DictationError(int code, const QString& description)
        : std::runtime_error(description.toStdString())
        , code(code)
        , description(description)
    {
    }
    int code;
    QString description;
};

// Feeds the microphone into the desktop's recogniser for Chinese ("zh_CN") and reports partial
// and final transcriptions. Callbacks may come on any thread. The recogniser is optional: without
// one nothing can be dictated.
class DictationEngine final {
public:
    using TextHandler = std::function<void(const QString& text, bool isFinal)>;
    using ErrorHandler = std::function<void(const QString& message)>;

    static inline const QString localeName = QStringLiteral("zh_CN");

    explicit DictationEngine(SpeechRecognizer* recognizer);
    ~DictationEngine();

    SpeechRecognizer* recognizer() const { return recognizer_; }
    // Throws DictationError when it cannot start.
    void start(TextHandler onText, ErrorHandler onError);
    void stop();

private:
    SpeechRecognizer* recognizer_;
    std::atomic<bool> isStopping_{false};
    std::unique_ptr<QObject> connections_;
};

// Dictation into one text field at a time, chosen by a target name. Main thread; a screen keeps one
// for its lifetime.
class SpeechDictation final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isListening READ isListening NOTIFY isListeningChanged)
    Q_PROPERTY(QString liveText READ liveText NOTIFY liveTextChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(QString activeTarget READ activeTargetText NOTIFY activeTargetChanged)

public:
    struct Availability {
        enum class Kind { ready, denied, unsupported, unknown };
        Kind kind = Kind::unknown;
        bool onDevice = false;  // ready only
        QString message;        // denied and unsupported only
        bool operator==(const Availability&) const = default;
    };
    // Receives the seed plus the recognised text, and whether the result is final.
    using UpdateHandler = std::function<void(const QString& text, bool isFinal)>;

    explicit SpeechDictation(SpeechRecognizer* recognizer, QObject* parent = nullptr);

    bool isListening() const { return isListening_; }
    QString liveText() const { return liveText_; }
    Availability availability() const { return availability_; }
    std::optional<QString> errorMessage() const { return errorMessage_; }
    std::optional<QString> activeTarget() const { return activeTarget_; }
    QString errorMessageText() const { return errorMessage_.value_or(QString()); }
    QString activeTargetText() const { return activeTarget_.value_or(QString()); }

    UpdateHandler onUpdate;

    QCoro::Task<void> prepare();
    QCoro::Task<void> start(QString target, QString seedText);
    Q_INVOKABLE void stop();

signals:
    void isListeningChanged();
    void liveTextChanged();
    void availabilityChanged();
    void errorMessageChanged();
    void activeTargetChanged();

private:
    void setListening(bool value);
    void setLiveText(const QString& value);
    void setAvailability(const Availability& value);
    void setErrorMessage(const std::optional<QString>& value);
    void setActiveTarget(const std::optional<QString>& value);

    bool isListening_ = false;
    QString liveText_;
    Availability availability_;
    std::optional<QString> errorMessage_;
    std::optional<QString> activeTarget_;
    quint64 run_ = 0; // the current run; results of any other are dropped
    DictationEngine engine_;
};

} // namespace vesk
