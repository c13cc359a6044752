#pragma once

#include <QObject>
#include <QStringList>

// Where the interface language comes from: the platform's preferred locales, most preferred first,
// as language tags ("de-AT", "en-US"), and a signal when that list changes.
class LocaleSource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QStringList preferredLocales() const = 0;
    // The primary locale: the first preferred one (empty when the platform names none).
    QString primaryLocale() const { return preferredLocales().value(0); }

Q_SIGNALS:
    void preferredLocalesChanged(const QStringList &locales);
};

// The platform's locales as Qt reports them (QLocale::system().uiLanguages()). Qt tells the
// application of a change with QEvent::LocaleChange; this source watches the application object
// for it from the moment it is made (the application must exist by then).
class SystemLocaleSource final : public LocaleSource
{
    Q_OBJECT
public:
    explicit SystemLocaleSource(QObject *parent = nullptr);

    QStringList preferredLocales() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// A source with a list set by hand (tests, and a platform without locale information).
class FixedLocaleSource final : public LocaleSource
{
    Q_OBJECT
public:
    explicit FixedLocaleSource(QStringList locales = {}, QObject *parent = nullptr)
        : LocaleSource(parent)
        , m_locales(std::move(locales))
    { }

    QStringList preferredLocales() const override { return m_locales; }
    // Replaces the list and reports the change.
    void setPreferredLocales(const QStringList &locales)
    {
        m_locales = locales;
        Q_EMIT preferredLocalesChanged(m_locales);
    }

private:
    QStringList m_locales;
};
