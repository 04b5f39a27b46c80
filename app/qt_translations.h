// Qt's own texts (the save dialog's labels and buttons, the edit box's context
// menu) in Chinese, like the window's own labels.
#pragma once

// Loads Qt's Chinese translation into the application: Traditional Chinese for a
// Taiwan, Hong Kong or Macao locale or a Traditional script, Simplified Chinese
// for every other. Call once, after the QApplication exists. Without the
// translation files (Debian's qt6-translations-l10n) Qt's texts stay English.
void InstallQtTranslations();

// The translation file for a locale: "qtbase_zh_TW" or "qtbase_zh_CN".
class QLocale;
class QString;
QString QtTranslationFile(const QLocale& locale);
