#pragma once

#include "core/base/preferences.h"

#include <QLocale>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace vesk {

class VeskLanguageSetting;

// The interface language of a process: Simplified Chinese first, English second. Decided once at
// launch by bootstrap() and held in current() for the rest of the process.
class VeskLanguage {
public:
    enum Value { zhHans, en };

    constexpr VeskLanguage(Value value)
        : value_(value)
    {
    }

    constexpr Value value() const { return value_; }
    // "zh-Hans" or "en"; also the name of the language's resource folder.
    QString rawValue() const;
    QString bundleName() const { return rawValue(); }
    // "zh_CN" or "en_US".
    QString localeIdentifier() const;
    QLocale locale() const { return QLocale(localeIdentifier()); }
    bool isEnglish() const { return value_ == en; }
    VeskLanguage contentLanguage() const { return *this; }
    // The sentence a prompt may append to ask for English output; empty for Chinese.
    QString promptLanguageDirective() const;

    static constexpr std::array<Value, 2> allCases{zhHans, en};
    static std::optional<VeskLanguage> fromRaw(const QString& raw);

    // Parses a free-form value (the VESK_LANGUAGE override): trimmed, lowercased; "en", "en-us",
    // "en_us", "en-gb", "en_gb" give en; "zh", "zh-hans", "zh_cn", "zh-cn", "zh-hant", "zh_tw",
    // "zh-tw" give zhHans; anything else (also "system" and "") gives nothing.
    static std::optional<VeskLanguage> fromSettingValue(const QString& value);

    // The language of this process. zhHans until bootstrap() runs. Written once on the main thread
    // at launch (and by tests), read from any thread.
    static VeskLanguage current();
    static void setCurrent(VeskLanguage language);

    // Decides the language from its three sources: the VESK_LANGUAGE override in `environment`,
    // then an explicit `setting`, then the first entry of `systemLanguages` ("zh…" gives zhHans,
    // anything else or an empty list en). `preferences` is not read: the setting arrives read.
    static VeskLanguage resolve(const VeskLanguageSetting& setting, const Preferences& preferences,
                                const QStringList& systemLanguages, const QProcessEnvironment& environment);

    // Reads the stored setting from `preferences`, resolves, stores the result in current() and,
    // when `applyAppleLanguages` is set, rewrites the per-application language list in
    // `applicationDefaults` (the application's own standard domain; null means the standard domain
    // of the running process). Makes the language's locale the process's default locale and
    // installs Qt's own texts in the language (QtTranslations::follow). Called once by the
    // application at launch, once the application object exists and before any view is built or
    // another thread starts.
    static VeskLanguage bootstrap(Preferences& preferences, const QStringList& systemLanguages,
                                  const QProcessEnvironment& environment, bool applyAppleLanguages,
                                  Preferences* applicationDefaults = nullptr);

    // Writes "AppleLanguages", the per-application language list read at the next launch: removed
    // for system, ["zh-Hans"] or ["en"] otherwise, by the setting alone. Writes nothing in the
    // release smoke test or an isolated test build.
    static void applyAppleLanguagesForLaunch(const VeskLanguageSetting& setting, VeskLanguage language,
                                             Preferences& applicationDefaults);

    // The preferred-language list of this application: "AppleLanguages" of its own domain when
    // set, otherwise the system's UI languages, most preferred first.
    static QStringList preferredLanguages(const Preferences& applicationDefaults);

    // Key of the per-application language list.
    static inline const QString appleLanguagesKey = QStringLiteral("AppleLanguages");

    friend constexpr bool operator==(VeskLanguage a, VeskLanguage b) { return a.value_ == b.value_; }

private:
    Value value_;
};

// The user's stored choice of language; `system` follows the system's preferred languages.
class VeskLanguageSetting {
public:
    enum Value { system, zhHans, en };

    constexpr VeskLanguageSetting(Value value)
        : value_(value)
    {
    }

    constexpr Value value() const { return value_; }
    // "system", "zh-Hans" or "en": the stored text.
    QString rawValue() const;
    QString id() const { return rawValue(); }
    std::optional<VeskLanguage> language() const;
    // The picker's label: "跟随系统"/"System" in the running language for system; "中文", "English".
    QString displayName() const;

    // The picker's order.
    static constexpr std::array<Value, 3> allCases{system, zhHans, en};
    // Preferences key of the stored choice.
    static inline const QString storageKey = QStringLiteral("vesk_language");

    // Exactly one of the three raw values (case and spaces count); nothing otherwise.
    static std::optional<VeskLanguageSetting> fromRaw(const QString& raw);
    // As fromRaw, with absent or unknown values giving system.
    static VeskLanguageSetting fromStoredValue(const std::optional<QString>& stored);

    friend constexpr bool operator==(VeskLanguageSetting a, VeskLanguageSetting b) { return a.value_ == b.value_; }

private:
    Value value_;
};

} // namespace vesk
