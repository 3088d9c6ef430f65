#include "core/config/qt_translations.h"

#include "core/base/log.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace vesk {

namespace {

// The modules whose texts a user can meet: Qt's dialogs, menus and messages (qtbase), the views'
// (qtdeclarative), the call recorder's (qtmultimedia) and the report view's context menu
// (qtwebengine).
constexpr const char* kCatalogs[] = {"qtbase", "qtdeclarative", "qtmultimedia", "qtwebengine"};

// The application object owns the catalogs; this name finds the ones an earlier call installed.
const QString kTranslatorName = QStringLiteral("vesk-qt-catalog");

} // namespace

void QtTranslations::follow(VeskLanguage language)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // A translator takes itself out of the application as it is destroyed.
    qDeleteAll(app->findChildren<QTranslator*>(kTranslatorName, Qt::FindDirectChildrenOnly));
    if (language.isEnglish())
        return;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const char* catalog : kCatalogs) {
        auto* translator = new QTranslator(app);
        translator->setObjectName(kTranslatorName);
        if (translator->load(language.locale(), QString::fromLatin1(catalog), QStringLiteral("_"), folder)
            && QCoreApplication::installTranslator(translator))
            continue;
        logLine(QStringLiteral("Vesk"), QStringLiteral("Qt's %1 texts stay English: no %1 catalog for %2 in %3")
                                            .arg(QString::fromLatin1(catalog), language.localeIdentifier(), folder));
        delete translator;
    }
}

} // namespace vesk
