/*
 * Makes Turkish the default locale and installs Qt's own Turkish texts. One pointer both answers
 * qtTranslationsLoaded and stops a second installation.
 */
#include "app/locale.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

using namespace Qt::StringLiterals;

namespace {
QTranslator* g_qtTranslator = nullptr;
}

void setUpTurkish()
{
    const QLocale turkish(QLocale::Turkish, QLocale::Turkey);
    QLocale::setDefault(turkish);
    // The translator needs the application as its owner; a call made before there is one sets the
    // locale only.
    if (g_qtTranslator || !QCoreApplication::instance())
        return;
    auto* translator = new QTranslator(QCoreApplication::instance());
    // Debian ships them in Qt's translations directory (qt6-translations-l10n).
    if (translator->load(turkish, u"qtbase"_s, u"_"_s,
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
        g_qtTranslator = translator;
    } else {
        delete translator;
    }
}

bool qtTranslationsLoaded()
{
    return g_qtTranslator != nullptr;
}
