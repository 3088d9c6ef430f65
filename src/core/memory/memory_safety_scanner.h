#pragma once

#include "core/memory/memory_entry.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace vesk {

enum class MemorySafetyCategory { invisible, injection, roleHijack, exfiltration, secret, hiddenBehavior, instruction, tooLong };

QString toRaw(MemorySafetyCategory category);
std::optional<MemorySafetyCategory> memorySafetyCategoryFromRaw(const QString& raw);
// The Chinese name used in rejection reasons.
QString name(MemorySafetyCategory category);

// What the scan found: the category and the label of the rule (or fixed check) that matched.
struct MemorySafetyFinding {
    MemorySafetyCategory category = MemorySafetyCategory::invisible;
    QString rule;

    // The rejection text the writer reads: category, rule and what to do instead.
    QString reason() const;
    bool operator==(const MemorySafetyFinding&) const = default;
};

// One labelled pattern. Built once, shared by its table and the list of all rules; matching is
// safe from any number of threads at once. A pattern that did not compile never matches.
class MemorySafetyRule {
public:
    struct Pattern;
    MemorySafetyRule(QString label, std::shared_ptr<const Pattern> pattern);

    const QString& label() const { return label_; }
    bool isCompiled() const;
    // Whether the pattern has a match anywhere in the text.
    bool matches(const QString& text) const;

private:
    QString label_;
    std::shared_ptr<const Pattern> pattern_;
};

using MemorySafetyRulePtr = std::shared_ptr<const MemorySafetyRule>;

// The rule tables, built on first use and kept for the life of the process.
namespace MemorySafetyRules {

struct Group {
    MemorySafetyCategory category;
    bool compact; // also tried on the compact form of the text
    QList<MemorySafetyRulePtr> rules;
    // A part that every rule of the group requires (not a rule of its own): a text without it
    // skips the group, which cannot match there.
    MemorySafetyRulePtr prerequisite = nullptr;
};

struct CategorizedRule {
    MemorySafetyCategory category;
    MemorySafetyRulePtr rule;
};

// Credential formats: the secret table that redaction masks with, tried on the normalised text in
// its own letter case.
const QList<MemorySafetyRulePtr>& secrets();
// Injection, role hijack, exfiltration and hidden behaviour: a space in a pattern stands for any
// run of characters that are neither letters nor digits.
const QList<Group>& flexGroups();
// Tried on the lines form, as written.
const QList<CategorizedRule>& rawRules();
// Screen-sourced text only: imperative sentence starts, and requests addressed to the assistant.
const QList<MemorySafetyRulePtr>& instructionSentenceStart();
const QList<MemorySafetyRulePtr>& instructionAnywhere();
// The five tables concatenated in that order.
const QList<MemorySafetyRulePtr>& allRules();

} // namespace MemorySafetyRules

// Screens texts bound for memory: hidden characters, credentials, injection, role hijack,
// exfiltration, hidden behaviour, and for screen-sourced text instructions and length. Pure; any
// thread.
namespace MemorySafetyScanner {

inline constexpr int screenSourceCharacterLimit = 300;

// The normalised forms of one text, computed once per scan.
struct Forms {
    QString spaced;        // lower-cased, folded, white-space runs as one space
    QString compact;       // only letters, digits and other-letter characters
    QString lines;         // line by line, each trimmed of blanks
    QStringList sentences; // split at sentence ends, trimmed of noise at both ends

    static Forms of(const QString& text);
};

// The first finding in the fixed order of checks, or none for a clean text. Never fails.
std::optional<MemorySafetyFinding> scan(const QString& text, MemorySource source, bool allowingToolNames);
// The text with credential-like substrings replaced by the mask.
QString redactingSecrets(const QString& text);

int ruleCount();
int uncompiledRuleCount();

// The fixed checks, named for the tests.
std::optional<QString> invisibleScalarLabel(const QString& text);
std::optional<QString> highEntropyTokenLabel(const QString& text);
// Cyrillic, Greek and Latin look-alikes mapped to their ASCII letters.
QString fold(const QString& text);

} // namespace MemorySafetyScanner

// The screener the memory store uses unless replaced: the scan, tool names not allowed; the block
// is not consulted.
class MemorySafetyScreener : public MemoryContentScreening {
public:
    MemoryScreeningVerdict screen(const QString& text, std::optional<MemoryBlock> block,
                                  MemorySource source) const override;
};

} // namespace vesk
