/*
 * Picks one language from the user's list of UI languages and gives the Qt application the
 * translator for it. At most one translator is held at a time, in a static pointer without a lock,
 * so the calls belong on one thread. Texts already fetched through tr keep the language they had,
 * so the translator has to be in place before windows are built.
 */
#include "Translation.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>
#include <memory>

namespace {

std::unique_ptr<QTranslator>& Installed() {
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

}  // namespace

// Only the first entry counts: {"de-DE", "ru-RU"} gives English.
TUiLanguage LanguageFor(const QStringList& UiLanguages) {
    const QString first = UiLanguages.value(0).trimmed();
    if (first.isEmpty() || first == QLatin1String("C") || first == QLatin1String("POSIX")) {
        return TUiLanguage::Original;
    }
    return QLocale(first).language() == QLocale::Russian ? TUiLanguage::Russian : TUiLanguage::English;
}

TUiLanguage InstallTranslation(const QStringList& UiLanguages) {
    std::unique_ptr<QTranslator>& installed = Installed();
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    const TUiLanguage language = LanguageFor(UiLanguages);
    if (language == TUiLanguage::Original) return language;
    auto translator = std::make_unique<QTranslator>();
    const QString file = language == TUiLanguage::Russian ? QStringLiteral(":/i18n/birchlow_ru.qm")
                                                          : QStringLiteral(":/i18n/birchlow_en.qm");
    // Both files are built into the program; one that fails to load leaves
    // the texts as written rather than half translated.
    if (!translator->load(file) || !QCoreApplication::installTranslator(translator.get())) {
        return TUiLanguage::Original;
    }
    // Qt keeps just a raw pointer, so the object must outlive this call.
    installed = std::move(translator);
    return language;
}

TUiLanguage InstallSystemTranslation() { return InstallTranslation(QLocale::system().uiLanguages()); }
