/*
 * Reports the system's preferred languages from Qt and reports them again whenever the application
 * object receives a locale-change event.
 */
#include "i18n/locale_source.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLocale>

SystemLocaleSource::SystemLocaleSource(QObject *parent)
    : LocaleSource(parent)
{
    // With no application object, no filter is installed and no change is ever signalled.
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

QStringList SystemLocaleSource::preferredLocales() const
{
    return QLocale::system().uiLanguages();
}

bool SystemLocaleSource::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::LocaleChange && watched == QCoreApplication::instance())
        Q_EMIT preferredLocalesChanged(preferredLocales());
    // The event is always passed on; the filter never consumes it.
    return LocaleSource::eventFilter(watched, event);
}
