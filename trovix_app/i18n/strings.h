#pragma once

#include <QFuture>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <QMetaType>
#include <functional>
#include <memory>
#include <optional>

class LocaleSource;

// Interface languages, in this order; en is the base locale.
enum class AppLocale { en, de };

// "en", "de": the language code of an interface language (it has no script or country code).
QString languageCode(AppLocale locale);

using TextParams = QHash<QString, QVariant>;

// The texts of one language, looked up by dotted key path ("screens.measurementSeriesScreen.selectAll").
//
// Texts may hold parameters written "{name}"; a parameter's value is inserted unchanged (a device
// name, a list text) or as its decimal text (an integer). Plural keys have the forms one and other
// (and optionally zero) and choose among them by the integer parameter "n": 1 takes one, 0 takes
// zero when the key has that form, every other count takes other.
class Translations
{
public:
    virtual ~Translations() = default;
    virtual AppLocale locale() const = 0;

    // The text of a key path, or none when the path is not a key of the table (group paths such
    // as "common.export" are not keys). Comparison is exact and case-sensitive. Parameters that
    // are not given stay as written ("{deviceName}"); a plural key without "n" takes its other form.
    virtual std::optional<QString> lookup(QStringView keyPath, const TextParams &params) const = 0;
    std::optional<QString> lookup(QStringView keyPath) const { return lookup(keyPath, {}); }

    // The text with its parameters filled in. An unknown path answers the path itself.
    QString text(QStringView keyPath, const TextParams &params = {}) const
    {
        return lookup(keyPath, params).value_or(keyPath.toString());
    }
};

// Choosing an interface language for a platform locale.
class AppLocaleUtils
{
public:
    AppLocaleUtils() = delete;

    static constexpr AppLocale baseLocale = AppLocale::en;
    static QList<AppLocale> supportedLocales() { return {AppLocale::en, AppLocale::de}; }
    // The supported locales as platform locales carrying only their language ("en", "de").
    static QList<QLocale> supportedPlatformLocales();

    // The language for a language code with optional script and country code: "de" with any
    // script or country gives de, every other language en.
    static AppLocale select(QStringView languageCode, QStringView scriptCode = {},
                            QStringView countryCode = {});
    // The language for a language tag ("de-AT", "zh_Hans_CN"); a tag that is not of the form
    // language[-Script][-CC|-999] gives en.
    static AppLocale fromLanguageTag(QStringView tag);
    // The language for the first of a list of preferred locales; an empty list gives en.
    static AppLocale fromPreferredLocales(const QStringList &tags);

    // The language of the platform's current primary locale (as LocaleSettings' source reports it).
    static AppLocale findDeviceLocale();
};

// The single locale switcher: holds the loaded tables and the current locale, and follows the
// system's locale while the application runs once useDeviceLocale() has been called.
//
// English is built at creation. Other tables are loaded, asynchronously, the first time they are
// asked for and then kept. A request for a language becomes the current language as soon as its
// table is there; when requests overlap, only the most recent one is applied, so a slow load that
// finishes after a later request for another language changes nothing.
class LocaleSettings : public QObject
{
    Q_OBJECT
public:
    // Loads the table of a language; the future holds the table (never null) or the load's error.
    using TableLoader = std::function<QFuture<std::shared_ptr<const Translations>>(AppLocale)>;

    static LocaleSettings &instance();

    // A switcher of its own (tests). Without a source it asks the platform (SystemLocaleSource,
    // made on first need); without a loader it reads the compiled-in tables on a worker thread.
    explicit LocaleSettings(LocaleSource *source = nullptr, TableLoader loader = {},
                            QObject *parent = nullptr);
    ~LocaleSettings() override;

    // The language whose texts translations() gives; en until another one has been applied.
    AppLocale currentLocale() const;
    // The table of the current locale.
    const Translations &translations() const;
    // The table of a given locale, or English while that locale is not loaded.
    const Translations &translationsOf(AppLocale locale) const;
    bool isLoaded(AppLocale locale) const;
    bool isLoading(AppLocale locale) const;
    bool followsDeviceLocale() const;

    // Asks for a language: loads its table when needed, then makes it current.
    void setLocale(AppLocale locale);
    // Chooses the language of the platform's primary locale, asks for it (see setLocale) and from
    // then on follows the platform's changes of its preferred locales. Answers the chosen language
    // at once; localeChanged reports when it has been applied.
    AppLocale useDeviceLocale();

    // The platform's locales as this switcher sees them (the platform unless a source was given).
    LocaleSource &localeSource();
    // Replaces the source (not owned; it must outlive this switcher or be replaced again).
    void setLocaleSource(LocaleSource *source);

Q_SIGNALS:
    // The current language changed; texts read from now on are in `locale`.
    void localeChanged(AppLocale locale);

private:
    void request(AppLocale locale);
    void onLoaded(AppLocale locale, QFuture<std::shared_ptr<const Translations>> future);
    void apply(AppLocale locale);
    void onPreferredLocalesChanged(const QStringList &tags);

    struct Private;
    std::unique_ptr<Private> d;
};

namespace i18n {
// Text of the current interface language: i18n::t("common.cancel").
QString t(QStringView keyPath, const TextParams &params = {});
// Text of a given language (the exports and the sign-in page pass their locale).
QString t(AppLocale locale, QStringView keyPath, const TextParams &params = {});
} // namespace i18n

Q_DECLARE_METATYPE(AppLocale)
