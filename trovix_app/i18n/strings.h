#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

// Interface languages, in this order; en is the base locale.
enum class AppLocale { en, de };

using TextParams = QHash<QString, QVariant>;

// The texts of one language, looked up by dotted key path ("screens.measurementSeriesScreen.selectAll").
class Translations
{
public:
    virtual ~Translations() = default;
    virtual AppLocale locale() const = 0;

    // The raw text of a key path, or none when the path is not a key of the table.
    virtual std::optional<QString> lookup(QStringView keyPath) const = 0;

    // The text with its {parameters} filled in (plural keys choose their form by the numeric
    // parameter "n"/"count" as the table says). An unknown path answers the path itself.
    virtual QString text(QStringView keyPath, const TextParams &params = {}) const = 0;
};

// The single locale switcher: holds the loaded tables and the current locale, and follows the
// system's locale while the application runs once useDeviceLocale() has been called.
class LocaleSettings : public QObject
{
    Q_OBJECT
public:
    static LocaleSettings &instance();

    AppLocale currentLocale() const;
    // The table of the current locale (English until German has been loaded).
    const Translations &translations() const;
    // The table of a given locale (English while that locale is not loaded).
    const Translations &translationsOf(AppLocale locale) const;

    void setLocale(AppLocale locale);
    void useDeviceLocale();

Q_SIGNALS:
    void localeChanged(AppLocale locale);

private:
    LocaleSettings();
    struct Private;
    Private *d;
};

namespace i18n {
// Text of the current interface language: i18n::t("common.cancel").
QString t(QStringView keyPath, const TextParams &params = {});
// Text of a given language (the exports and the sign-in page pass their locale).
QString t(AppLocale locale, QStringView keyPath, const TextParams &params = {});
} // namespace i18n
