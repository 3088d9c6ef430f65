#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <mutex>
#include <optional>

namespace vesk {

// Typed key-value store for user settings, kept as one JSON file per named suite (or in memory).
//
// Values are Booleans, numbers, texts, data, lists and maps (lists and maps may nest). Reading a key
// with another type than it was stored with gives no value, as if it were missing. Every change is
// written at once, replacing the file atomically. A write that fails (a full disk) leaves the file
// as it was and the value in memory; writeFailure() says why until a later write stores every
// value. Thread-safe: any thread may read and write.
class Preferences {
public:
    // In-memory store: nothing touches the disk.
    Preferences();
    // Store backed by `filePath`, loaded now. An unreadable file is kept aside and the store starts
    // empty.
    explicit Preferences(QString filePath);
    ~Preferences();
    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    // The per-user folder that holds the suites: $XDG_CONFIG_HOME/Vesk (normally ~/.config/Vesk).
    static QString defaultFolder();
    // Opens the suite `suiteName` ("com.tandrel.vesk", "com.quimbo.app", ...) stored as
    // "<folder>/<suiteName>.json". A name that could leave the folder is refused (null result).
    static std::unique_ptr<Preferences> openSuite(const QString& suiteName, const QString& folder = defaultFolder());

    std::optional<bool> boolValue(const QString& key) const;
    std::optional<double> doubleValue(const QString& key) const;
    // A number, with any fractional part cut off; a number outside the range of qint64 (or not a
    // number at all) reads as missing.
    std::optional<qint64> integerValue(const QString& key) const;
    std::optional<QString> stringValue(const QString& key) const;
    std::optional<QByteArray> dataValue(const QString& key) const;
    std::optional<QVariantList> listValue(const QString& key) const;
    std::optional<QVariantMap> mapValue(const QString& key) const;
    // The stored value as it is; invalid when absent.
    QVariant value(const QString& key) const;

    bool contains(const QString& key) const;
    QStringList keys() const;

    void setBool(const QString& key, bool value);
    void setDouble(const QString& key, double value);
    void setInteger(const QString& key, qint64 value);
    void setString(const QString& key, const QString& value);
    void setData(const QString& key, const QByteArray& value);
    void setList(const QString& key, const QVariantList& value);
    void setMap(const QString& key, const QVariantMap& value);
    // Stores a value of one of the supported kinds; returns false (and stores nothing) otherwise.
    bool setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);

    // Why the file lacks values held in memory (the last write failed); nothing otherwise.
    std::optional<QString> writeFailure() const;
    // Writes the file again when the last write failed; the failure that remains, if any.
    std::optional<QString> flush();

    // The backing file; empty for an in-memory store.
    QString filePath() const { return filePath_; }

private:
    void load();
    void persistLocked();

    const QString filePath_;
    mutable std::mutex mutex_;
    QVariantMap values_;
    std::optional<QString> writeFailure_;
};

} // namespace vesk
