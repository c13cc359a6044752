#pragma once

#include "i18n/strings.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// One language's table of texts, read from its JSON data file: nested objects are groups, strings
// are texts, and a key written "name(plural)" holds an object with the forms "one" and "other"
// (and optionally "zero").
class TextTable final : public Translations
{
public:
    // Reads a table; throws std::runtime_error naming what is wrong when the data is not a table.
    static std::shared_ptr<const TextTable> fromJson(AppLocale locale, const QByteArray &json);
    // The compiled-in table of a language.
    static std::shared_ptr<const TextTable> fromResource(AppLocale locale);
    static QString resourcePath(AppLocale locale);

    AppLocale locale() const override { return m_locale; }
    using Translations::lookup;
    std::optional<QString> lookup(QStringView keyPath, const TextParams &params) const override;

    // Every key path, in table order.
    const QStringList &keyPaths() const { return m_order; }
    // The parameters a key takes ("n" for a plural key), in order of first use; empty for a plain
    // text and for an unknown path.
    QStringList parameters(QStringView keyPath) const;
    bool isPlural(QStringView keyPath) const;

private:
    struct Entry
    {
        QString other; // the text of a plain key, the other form of a plural key
        std::optional<QString> one;
        std::optional<QString> zero;
        bool plural = false;
        QStringList parameters;
    };

    explicit TextTable(AppLocale locale)
        : m_locale(locale)
    { }

    AppLocale m_locale;
    QHash<QString, Entry> m_entries;
    QStringList m_order;

    friend struct TextTableReader;
};

// Fills the "{name}" parameters of a text; names without a value stay as written.
QString fillTextParameters(const QString &text, const TextParams &params);
