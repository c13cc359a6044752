/*
 * Keeps one Qt base translation catalogue installed to match the chosen locale, replacing it on
 * each locale change from settings and removing it on destruction.
 */
#include "i18n/qt_translations.h"

#include "util/logger.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

QtTranslations::QtTranslations(LocaleSettings &settings, QString directory, QObject *parent)
    : QObject(parent)
    , m_directory(directory.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath)
                                      : std::move(directory))
{
    connect(&settings, &LocaleSettings::localeChanged, this, [this](AppLocale locale) { apply(locale); });
    apply(settings.currentLocale());
}

QtTranslations::~QtTranslations()
{
    if (m_translator)
        QCoreApplication::removeTranslator(m_translator.get());
}

bool QtTranslations::apply(AppLocale locale)
{
    // Asking again for the installed non-English locale does nothing. English never holds a
    // translator, so it passes through and returns true.
    if (m_translator && m_installed == locale)
        return true;
    if (m_translator) {
        QCoreApplication::removeTranslator(m_translator.get());
        m_translator.reset();
    }
    // The state is set to English before loading, so a failed load leaves no translator installed
    // and returns false.
    m_installed = AppLocale::en;
    if (locale == AppLocale::en)
        return true;

    auto translator = std::make_unique<QTranslator>();
    const QString catalogue = QStringLiteral("qtbase_") + languageCode(locale);
    if (!translator->load(catalogue, m_directory)) {
        logWarning() << "Failed to load Qt's translations" << catalogue << "from" << m_directory;
        return false;
    }
    QCoreApplication::installTranslator(translator.get());
    // The translator is kept so the next change or the destructor can remove it from the
    // application.
    m_translator = std::move(translator);
    m_installed = locale;
    return true;
}
