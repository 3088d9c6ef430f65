#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// The wording and code prefix of one side-effect receipt collector (memory, relationships, skills).
struct TurnReceiptConfig {
    enum class AlwaysShow { blocked, conflicts };

    QString prefix;
    QString unchangedPrefix;
    QString rejectedPrefix;
    QString rejectedFallback;
    std::optional<QString> conflictCode;
    std::optional<QString> conflictPrefix;
    QList<AlwaysShow> alwaysShow;

    static TurnReceiptConfig memory();
    static TurnReceiptConfig relationships();
    static TurnReceiptConfig skill();

    bool operator==(const TurnReceiptConfig&) const = default;

    // "conflictCode" and "conflictPrefix" optional, the other five keys required. An AlwaysShow
    // value is an object with exactly one key, its case name, holding an empty object.
    QJsonObject toJson() const;
    static TurnReceiptConfig fromJson(const QJsonObject& object);
};

// One collector: its configuration and the receipt lines gathered so far.
struct TurnReceiptCollectorSingle {
    TurnReceiptConfig config;
    QStringList updated;
    QStringList unchanged;
    QStringList rejected;
    QStringList special;

    bool operator==(const TurnReceiptCollectorSingle&) const = default;
    QJsonObject toJson() const;
    static TurnReceiptCollectorSingle fromJson(const QJsonObject& object);
};

// The receipt collectors of a turn (or of one tool host), in a fixed order; saved with the turn's
// run state. Recording and rendering come with the agent turn runner.
struct TurnReceiptCollector {
    QList<TurnReceiptCollectorSingle> collectors;

    explicit TurnReceiptCollector(const QList<TurnReceiptConfig>& configs = {});
    // Memory, relationships and skills, in that order: a new turn's starting value.
    static TurnReceiptCollector combined();

    bool isEmpty() const;
    bool hasUpdate() const;

    bool operator==(const TurnReceiptCollector&) const = default;
    QJsonObject toJson() const;
    static TurnReceiptCollector fromJson(const QJsonObject& object);
};

} // namespace vesk
