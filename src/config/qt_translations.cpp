/*
 * Installs Qt's Polish catalogues one by one; each translator belongs to the application and lives
 * as long as it does, while one that fails to load or install is deleted and its name left out.
 */
#include "qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

QStringList installQtTranslations(QCoreApplication &application)
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    QStringList installed;
    for (const QString &name : {QStringLiteral("qtbase_pl"), QStringLiteral("qtserialport_pl")}) {
        auto *translator = new QTranslator(&application);
        if (translator->load(name, folder) && QCoreApplication::installTranslator(translator)) {
            installed << name;
        } else {
            delete translator;
        }
    }
    return installed;
}
