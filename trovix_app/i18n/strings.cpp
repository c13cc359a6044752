#include "i18n/strings.h"

#include "i18n/locale_source.h"
#include "i18n/text_table.h"
#include "util/logger.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QMutex>
#include <QPointer>
#include <QRegularExpression>
#include <QUnhandledException>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <exception>
#include <map>
#include <set>

QString languageCode(AppLocale locale)
{
    switch (locale) {
    case AppLocale::en:
        return QStringLiteral("en");
    case AppLocale::de:
        return QStringLiteral("de");
    }
    return QStringLiteral("en");
}

// ---- choosing a language

QList<QLocale> AppLocaleUtils::supportedPlatformLocales()
{
    QList<QLocale> locales;
    for (AppLocale l : supportedLocales())
        locales.append(QLocale(languageCode(l)));
    return locales;
}

AppLocale AppLocaleUtils::select(QStringView language, QStringView script, QStringView country)
{
    const QList<AppLocale> supported = supportedLocales();
    // Supported locales carry a language code only, so the first one with the request's language
    // is the answer whether or not the request has a script or country; with no language match
    // the country cannot match either (none of them has one), which leaves the base locale.
    Q_UNUSED(script)
    Q_UNUSED(country)
    for (AppLocale l : supported) {
        if (languageCode(l) == language)
            return l;
    }
    return baseLocale;
}

AppLocale AppLocaleUtils::fromLanguageTag(QStringView tag)
{
    static const QRegularExpression pattern(
        QStringLiteral("^([a-z]{2,3})(?:[_-]([A-Za-z]{4}))?(?:[_-]([A-Z]{2}|[0-9]{3}))?$"));
    const QRegularExpressionMatch m = pattern.match(tag.toString());
    if (!m.hasMatch())
        return baseLocale;
    return select(m.capturedView(1), m.capturedView(2), m.capturedView(3));
}

AppLocale AppLocaleUtils::fromPreferredLocales(const QStringList &tags)
{
    return tags.isEmpty() ? baseLocale : fromLanguageTag(tags.first());
}

AppLocale AppLocaleUtils::findDeviceLocale()
{
    return fromLanguageTag(LocaleSettings::instance().localeSource().primaryLocale());
}

// ---- the switcher

namespace {
QFuture<std::shared_ptr<const Translations>> loadCompiledTable(AppLocale locale)
{
    return QtConcurrent::run(
        [locale]() -> std::shared_ptr<const Translations> { return TextTable::fromResource(locale); });
}

QString errorText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const QUnhandledException &e) {
        if (e.exception())
            return errorText(e.exception());
        return QStringLiteral("unknown error");
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

void logLoadFailure(AppLocale locale, const QString &error)
{
    logError() << QStringLiteral("Failed to load the texts of \"%1\", error: ").arg(languageCode(locale))
            + error;
}
} // namespace

struct LocaleSettings::Private
{
    // Texts may be read from worker threads (the exports): the map is guarded, and a table, once
    // stored, is never replaced or removed, so references to it stay valid.
    mutable QMutex tablesMutex;
    std::map<AppLocale, std::shared_ptr<const Translations>> tables;
    std::set<AppLocale> loading;
    std::atomic<AppLocale> current = AppLocale::en;
    // The language of the most recent request: the only one a finishing load may apply.
    std::optional<AppLocale> requested;
    bool following = false;

    QPointer<LocaleSource> source;
    std::unique_ptr<LocaleSource> ownSource;
    QMetaObject::Connection sourceConnection;
    TableLoader loader;
};

LocaleSettings &LocaleSettings::instance()
{
    static LocaleSettings settings;
    return settings;
}

LocaleSettings::LocaleSettings(LocaleSource *source, TableLoader loader, QObject *parent)
    : QObject(parent)
    , d(new Private)
{
    d->tables[AppLocale::en] = TextTable::fromResource(AppLocale::en);
    // Signals and load results are handled on the application's thread, whoever asked first.
    if (QCoreApplication *app = QCoreApplication::instance(); app && !parent && thread() != app->thread())
        moveToThread(app->thread());
    d->loader = loader ? std::move(loader) : TableLoader(loadCompiledTable);
    if (source)
        setLocaleSource(source);
}

LocaleSettings::~LocaleSettings() = default;

AppLocale LocaleSettings::currentLocale() const
{
    return d->current;
}

const Translations &LocaleSettings::translations() const
{
    return translationsOf(d->current);
}

const Translations &LocaleSettings::translationsOf(AppLocale locale) const
{
    QMutexLocker lock(&d->tablesMutex);
    const auto it = d->tables.find(locale);
    return it != d->tables.end() ? *it->second : *d->tables.at(AppLocale::en);
}

bool LocaleSettings::isLoaded(AppLocale locale) const
{
    QMutexLocker lock(&d->tablesMutex);
    return d->tables.contains(locale);
}
bool LocaleSettings::isLoading(AppLocale locale) const
{
    return d->loading.contains(locale);
}
bool LocaleSettings::followsDeviceLocale() const
{
    return d->following;
}

LocaleSource &LocaleSettings::localeSource()
{
    if (!d->source) {
        d->ownSource = std::make_unique<SystemLocaleSource>();
        setLocaleSource(d->ownSource.get());
    }
    return *d->source;
}

void LocaleSettings::setLocaleSource(LocaleSource *source)
{
    disconnect(d->sourceConnection);
    d->source = source;
    if (source) {
        d->sourceConnection = connect(source, &LocaleSource::preferredLocalesChanged, this,
                                      &LocaleSettings::onPreferredLocalesChanged);
    }
}

void LocaleSettings::setLocale(AppLocale locale)
{
    request(locale);
}

AppLocale LocaleSettings::useDeviceLocale()
{
    const AppLocale locale = AppLocaleUtils::fromLanguageTag(localeSource().primaryLocale());
    // Following starts with this request: a change of the platform's locales while the first
    // table is still loading is a newer request and wins over it.
    d->following = true;
    request(locale);
    return locale;
}

void LocaleSettings::onPreferredLocalesChanged(const QStringList &tags)
{
    if (!d->following)
        return;
    request(AppLocaleUtils::fromPreferredLocales(tags));
}

void LocaleSettings::request(AppLocale locale)
{
    d->requested = locale;
    if (isLoaded(locale)) {
        apply(locale);
        return;
    }
    if (d->loading.contains(locale))
        return; // the load under way applies it when it finishes, unless a newer request came
    d->loading.insert(locale);
    QFuture<std::shared_ptr<const Translations>> future;
    try {
        future = d->loader(locale);
    } catch (...) {
        d->loading.erase(locale);
        logLoadFailure(locale, errorText(std::current_exception()));
        return;
    }
    auto *watcher = new QFutureWatcher<std::shared_ptr<const Translations>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, locale] {
        watcher->deleteLater();
        onLoaded(locale, watcher->future());
    });
    watcher->setFuture(future);
}

void LocaleSettings::onLoaded(AppLocale locale, QFuture<std::shared_ptr<const Translations>> future)
{
    d->loading.erase(locale);
    std::shared_ptr<const Translations> table;
    QString error = QStringLiteral("the load was cancelled");
    try {
        future.waitForFinished(); // rethrows the load's error
        if (future.resultCount() > 0)
            table = future.result();
    } catch (...) {
        error = errorText(std::current_exception());
    }
    if (!table || table->locale() != locale) {
        if (table)
            error = QStringLiteral("the table is of another language");
        logLoadFailure(locale, error);
        return;
    }
    {
        QMutexLocker lock(&d->tablesMutex);
        d->tables.emplace(locale, std::move(table));
    }
    if (d->requested == locale)
        apply(locale);
}

void LocaleSettings::apply(AppLocale locale)
{
    if (d->current == locale)
        return;
    d->current = locale;
    Q_EMIT localeChanged(locale);
}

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
