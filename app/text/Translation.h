#pragma once
// The language the program speaks. Its texts are written in the language
// each one was first written in (the window's boxes in Russian, the rest in
// English); a translator turns them all into one language, chosen from the
// user's UI languages. With no language at all (C, POSIX) none is loaded and
// every text shows as written.

#include <QStringList>

enum class TUiLanguage { Original, English, Russian };

// Russian when Russian comes first, English when any other language does,
// Original when the first is C or POSIX or the list is empty.
TUiLanguage LanguageFor(const QStringList& UiLanguages);

// Replaces the translator this function installed before (if any) with the
// one Languages asks for; Original removes it. Needs the application object.
// Gives the language now in force.
TUiLanguage InstallTranslation(const QStringList& UiLanguages);

// InstallTranslation for QLocale::system().uiLanguages(), which follow
// LANGUAGE, LC_ALL, LC_MESSAGES and LANG.
TUiLanguage InstallSystemTranslation();
