// Temporary implementation until the text tables land: every lookup answers absent and
// text() answers the key path.
#include "i18n/strings.h"

namespace {
class EmptyTranslations : public Translations
{
public:
    explicit EmptyTranslations(AppLocale l)
        : m_locale(l)
    {}
    AppLocale locale() const override { return m_locale; }
    std::optional<QString> lookup(QStringView) const override { return std::nullopt; }
    QString text(QStringView keyPath, const TextParams &) const override { return keyPath.toString(); }

private:
    AppLocale m_locale;
};
} // namespace

struct LocaleSettings::Private
{
    AppLocale current = AppLocale::en;
    EmptyTranslations en{AppLocale::en};
};

LocaleSettings::LocaleSettings()
    : d(new Private)
{}

LocaleSettings &LocaleSettings::instance()
{
    static LocaleSettings settings;
    return settings;
}

AppLocale LocaleSettings::currentLocale() const { return d->current; }
const Translations &LocaleSettings::translations() const { return d->en; }
const Translations &LocaleSettings::translationsOf(AppLocale) const { return d->en; }
void LocaleSettings::setLocale(AppLocale locale)
{
    d->current = locale;
    Q_EMIT localeChanged(locale);
}
void LocaleSettings::useDeviceLocale() {}

namespace i18n {
QString t(QStringView keyPath, const TextParams &params)
{
    return LocaleSettings::instance().translations().text(keyPath, params);
}
QString t(AppLocale locale, QStringView keyPath, const TextParams &params)
{
    return LocaleSettings::instance().translationsOf(locale).text(keyPath, params);
}
} // namespace i18n
