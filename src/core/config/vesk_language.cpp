#include "core/config/vesk_language.h"

#include "core/config/l10n.h"
#include "core/config/qt_translations.h"
#include "core/config/vesk_config.h"

#include <atomic>

namespace vesk {

namespace {

std::atomic<VeskLanguage::Value> g_current{VeskLanguage::zhHans};

struct SettingValueRule {
    const char* text;
    VeskLanguage::Value language;
};

// The free-form spellings the environment override accepts. Traditional Chinese tags give
// Simplified Chinese: there is no third language.
constexpr SettingValueRule kSettingValues[] = {
    {"en", VeskLanguage::en},          {"en-us", VeskLanguage::en},       {"en_us", VeskLanguage::en},
    {"en-gb", VeskLanguage::en},       {"en_gb", VeskLanguage::en},       {"zh", VeskLanguage::zhHans},
    {"zh-hans", VeskLanguage::zhHans}, {"zh_cn", VeskLanguage::zhHans},   {"zh-cn", VeskLanguage::zhHans},
    {"zh-hant", VeskLanguage::zhHans}, {"zh_tw", VeskLanguage::zhHans},   {"zh-tw", VeskLanguage::zhHans},
};

} // namespace

QString VeskLanguage::rawValue() const
{
    return value_ == en ? QStringLiteral("en") : QStringLiteral("zh-Hans");
}

QString VeskLanguage::localeIdentifier() const
{
    return value_ == en ? QStringLiteral("en_US") : QStringLiteral("zh_CN");
}

QString VeskLanguage::promptLanguageDirective() const
{
    if (value_ != en)
        return {};
    return QStringLiteral("\n\nOutput language: write every user-facing string value in English (en-US). Keep JSON "
                          "keys and enum values exactly as specified.");
}

std::optional<VeskLanguage> VeskLanguage::fromRaw(const QString& raw)
{
    for (Value value : allCases) {
        if (VeskLanguage(value).rawValue() == raw)
            return VeskLanguage(value);
    }
    return std::nullopt;
}

std::optional<VeskLanguage> VeskLanguage::fromSettingValue(const QString& value)
{
    const QString normalized = value.trimmed().toLower();
    for (const SettingValueRule& rule : kSettingValues) {
        if (normalized == QLatin1String(rule.text))
            return VeskLanguage(rule.language);
    }
    return std::nullopt;
}

VeskLanguage VeskLanguage::current()
{
    return VeskLanguage(g_current.load(std::memory_order_relaxed));
}

void VeskLanguage::setCurrent(VeskLanguage language)
{
    g_current.store(language.value(), std::memory_order_relaxed);
}

VeskLanguage VeskLanguage::resolve(const VeskLanguageSetting& setting, const Preferences& /*preferences*/,
                                   const QStringList& systemLanguages, const QProcessEnvironment& environment)
{
    const QString overrideName = QStringLiteral("VESK_LANGUAGE");
    if (environment.contains(overrideName)) {
        if (const auto overridden = fromSettingValue(environment.value(overrideName)))
            return *overridden;
    }
    if (const auto chosen = setting.language())
        return *chosen;
    if (systemLanguages.isEmpty())
        return en;
    return systemLanguages.first().toLower().startsWith(QStringLiteral("zh")) ? zhHans : en;
}

VeskLanguage VeskLanguage::bootstrap(Preferences& preferences, const QStringList& systemLanguages,
                                     const QProcessEnvironment& environment, bool applyAppleLanguages,
                                     Preferences* applicationDefaults)
{
    const VeskLanguageSetting setting =
        VeskLanguageSetting::fromStoredValue(preferences.stringValue(VeskLanguageSetting::storageKey));
    const VeskLanguage language = resolve(setting, preferences, systemLanguages, environment);
    setCurrent(language);
    // Whatever formats a date or a number without naming a locale (a formatter's default, the
    // views' Qt.locale()) then writes it in the window's language, not the device's: a Chinese
    // window on an English desktop showed "Dec 19, 2026". Set once, before any other thread runs.
    QLocale::setDefault(language.locale());
    // Qt's own dialogs and menus (the PDF export's save dialog) in the same language.
    QtTranslations::follow(language);
    if (applyAppleLanguages) {
        // Outside the test modes (where nothing is written) the standard domain is the main store.
        if (!applicationDefaults && !VeskConfig::isReleaseSmokeTest() && !VeskConfig::isIsolatedTestBundle())
            applicationDefaults = &VeskConfig::preferences();
        if (applicationDefaults)
            applyAppleLanguagesForLaunch(setting, language, *applicationDefaults);
    }
    return language;
}

void VeskLanguage::applyAppleLanguagesForLaunch(const VeskLanguageSetting& setting, VeskLanguage /*language*/,
                                                Preferences& applicationDefaults)
{
    if (VeskConfig::isReleaseSmokeTest() || VeskConfig::isIsolatedTestBundle())
        return;
    switch (setting.value()) {
    case VeskLanguageSetting::system:
        applicationDefaults.remove(appleLanguagesKey);
        break;
    case VeskLanguageSetting::zhHans:
        applicationDefaults.setList(appleLanguagesKey, QVariantList{QStringLiteral("zh-Hans")});
        break;
    case VeskLanguageSetting::en:
        applicationDefaults.setList(appleLanguagesKey, QVariantList{QStringLiteral("en")});
        break;
    }
}

QStringList VeskLanguage::preferredLanguages(const Preferences& applicationDefaults)
{
    QStringList languages;
    if (const auto stored = applicationDefaults.listValue(appleLanguagesKey)) {
        for (const QVariant& entry : *stored) {
            if (entry.typeId() == QMetaType::QString)
                languages.append(entry.toString());
        }
    }
    if (languages.isEmpty())
        languages = QLocale::system().uiLanguages();
    return languages;
}

QString VeskLanguageSetting::rawValue() const
{
    switch (value_) {
    case zhHans:
        return QStringLiteral("zh-Hans");
    case en:
        return QStringLiteral("en");
    case system:
        break;
    }
    return QStringLiteral("system");
}

std::optional<VeskLanguage> VeskLanguageSetting::language() const
{
    switch (value_) {
    case zhHans:
        return VeskLanguage(VeskLanguage::zhHans);
    case en:
        return VeskLanguage(VeskLanguage::en);
    case system:
        break;
    }
    return std::nullopt;
}

QString VeskLanguageSetting::displayName() const
{
    switch (value_) {
    case zhHans:
        return QStringLiteral("中文");
    case en:
        return QStringLiteral("English");
    case system:
        break;
    }
    return P(QStringLiteral("跟随系统"), QStringLiteral("System"));
}

std::optional<VeskLanguageSetting> VeskLanguageSetting::fromRaw(const QString& raw)
{
    for (Value value : allCases) {
        if (VeskLanguageSetting(value).rawValue() == raw)
            return VeskLanguageSetting(value);
    }
    return std::nullopt;
}

VeskLanguageSetting VeskLanguageSetting::fromStoredValue(const std::optional<QString>& stored)
{
    if (!stored)
        return system;
    return fromRaw(*stored).value_or(VeskLanguageSetting(system));
}

} // namespace vesk
