/*
 * Picks Simplified or Traditional Chinese from the system locale, sets a matching Chinese default
 * locale, and installs Qt's own qtbase translation for it.
 */
#include "app/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

bool WantsTraditionalChinese(const QLocale& locale)
{
    // A non-Chinese locale counts as Simplified, so an English system locale gets qtbase_zh_CN and
    // a China default.
    if (locale.language() != QLocale::Chinese) return false;
    if (locale.script() == QLocale::TraditionalChineseScript) return true;
    const QLocale::Territory territory = locale.territory();
    return territory == QLocale::Taiwan || territory == QLocale::HongKong || territory == QLocale::Macao;
}

}  // namespace

QString QtTranslationFile(const QLocale& locale)
{
    return WantsTraditionalChinese(locale) ? QStringLiteral("qtbase_zh_TW") : QStringLiteral("qtbase_zh_CN");
}

void InstallQtTranslations()
{
    const bool traditional = WantsTraditionalChinese(QLocale::system());
    const QLocale chinese(QLocale::Chinese, traditional ? QLocale::TraditionalChineseScript : QLocale::SimplifiedChineseScript,
                          traditional ? QLocale::Taiwan : QLocale::China);
    // Dates and sizes in the dialog's file list read as Chinese too.
    QLocale::setDefault(chinese);
    // The translator is parented to the application object so that it is freed with it. Without
    // the file, load fails and the translator is never installed.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QtTranslationFile(QLocale::system()), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
}
