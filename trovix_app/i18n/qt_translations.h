#pragma once

#include "i18n/strings.h"

#include <QObject>
#include <QString>

#include <memory>

class QTranslator;

// Qt's own texts (the context menu of line edits, the standard buttons, the file dialog) come from
// the qtbase translation catalogue of the current interface language. This keeps one such catalogue
// installed on the application and swaps it whenever the interface language changes.
class QtTranslations : public QObject
{
    Q_OBJECT
public:
    // Follows `settings` (not owned; it must outlive this object). `directory` holds the
    // catalogues; by default Qt's own translations folder.
    explicit QtTranslations(LocaleSettings &settings, QString directory = {}, QObject *parent = nullptr);
    ~QtTranslations() override;

    // Installs the catalogue of `locale` (none for English, Qt's source language). Answers false
    // when the catalogue could not be loaded; Qt's texts then stay English.
    bool apply(AppLocale locale);
    // The language whose catalogue is installed (en when none is).
    AppLocale installedLocale() const { return m_installed; }

private:
    QString m_directory;
    std::unique_ptr<QTranslator> m_translator;
    AppLocale m_installed = AppLocale::en;
};
