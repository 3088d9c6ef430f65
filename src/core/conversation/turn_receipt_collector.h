#pragma once

#include "core/tools/conversation_tool_result.h"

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

    // Files every item whose code starts with the prefix: updated or patched (its summary, if any),
    // unchanged, the configured conflict, blocked, and any other code as refused.
    void record(const ConversationToolResult& result);
    // Updated, unchanged and special lines, and the refused ones only when nothing was updated.
    QString render() const;

    bool operator==(const TurnReceiptCollectorSingle&) const = default;
    QJsonObject toJson() const;
    static TurnReceiptCollectorSingle fromJson(const QJsonObject& object);
};

// The receipt collectors of a turn (or of one tool host), in a fixed order; saved with the turn's
// run state. Their rendered block goes with the turn's reply, so the reply need not repeat what was
// written to memory, relationships or skills.
struct TurnReceiptCollector {
    QList<TurnReceiptCollectorSingle> collectors;

    explicit TurnReceiptCollector(const QList<TurnReceiptConfig>& configs = {});
    explicit TurnReceiptCollector(const TurnReceiptConfig& config)
        : TurnReceiptCollector(QList<TurnReceiptConfig>{config})
    {
    }
    // Memory, relationships and skills, in that order: a new turn's starting value.
    static TurnReceiptCollector combined();

    bool isEmpty() const;
    bool hasUpdate() const;
    // Every collector sees every result; a code is taken by the collector whose prefix it carries.
    void record(const ConversationToolResult& result);
    // The non-empty collector texts joined with line feeds; empty when nothing was recorded.
    QString render() const;

    bool operator==(const TurnReceiptCollector&) const = default;
    QJsonObject toJson() const;
    static TurnReceiptCollector fromJson(const QJsonObject& object);
};

} // namespace vesk
