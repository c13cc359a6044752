/*
 * Reads one language's JSON text table into flat entries keyed by dotted path, and answers lookups
 * from them. TextTableReader walks the parsed object recursively: groups extend the path prefix,
 * strings become plain entries, and "(plural)" keys become entries with one, other and optional
 * zero forms. addEntry rejects repeated paths, gathers each entry's "{name}" parameters and
 * appends the path to the table order. Any malformed data throws std::runtime_error naming the
 * locale and path. lookup picks a plural form from the "n" parameter, then fills parameters
 * through fillTextParameters.
 */
#include "i18n/text_table.h"

#include <QFile>

#include <nlohmann/json.hpp>

#include <cmath>
#include <stdexcept>

namespace {

using Json = nlohmann::ordered_json;

// The suffix is chopped before the name check, so a key "files(plural)" is stored under the path
// "files".
const QString kPluralSuffix = QStringLiteral("(plural)");
const QString kCountParameter = QStringLiteral("n");

bool isNameStart(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
bool isNameChar(QChar c)
{
    return isNameStart(c) || (c >= u'0' && c <= u'9');
}

// A name is an ASCII letter followed by ASCII letters or digits, so "{}", "{1}" or "{a_b}" are not
// parameters and stay literal.
bool isName(QStringView s)
{
    if (s.isEmpty() || !isNameStart(s.front()))
        return false;
    for (QChar c : s) {
        if (!isNameChar(c))
            return false;
    }
    return true;
}

// Calls f(start, end, name) for every "{name}" in text (end is one past the closing brace).
template<typename F> void forEachParameter(const QString &text, F &&f)
{
    // When the braces hold no name, scanning resumes just after the opening brace. For "{{x}", the
    // first pass tries "{x" (not a name), and the second finds "x" at 1..4.
    qsizetype from = 0;
    while (true) {
        const qsizetype open = text.indexOf(u'{', from);
        if (open < 0)
            return;
        const qsizetype close = text.indexOf(u'}', open + 1);
        if (close < 0)
            return;
        const QStringView name = QStringView(text).mid(open + 1, close - open - 1);
        if (isName(name)) {
            f(open, close + 1, name);
            from = close + 1;
        } else {
            from = open + 1;
        }
    }
}

void collectParameters(const QString &text, QStringList &into)
{
    // Keeps first-use order and skips names already listed, including an "n" placed there
    // beforehand.
    forEachParameter(text, [&](qsizetype, qsizetype, QStringView name) {
        if (!into.contains(name))
            into.append(name.toString());
    });
}

QString languageName(AppLocale locale)
{
    return languageCode(locale);
}

} // namespace

QString fillTextParameters(const QString &text, const TextParams &params)
{
    // With no values or no brace there is nothing to replace, so the text is returned without
    // building a copy.
    if (params.isEmpty() || !text.contains(u'{'))
        return text;
    QString out;
    out.reserve(text.size() + 16);
    qsizetype copied = 0;
    // A name with no value returns early, leaving its span uncopied so it is appended as written
    // later. For "{a} and {b}" with only b=2, "{a} and " is copied at b, giving "{a} and 2".
    forEachParameter(text, [&](qsizetype start, qsizetype end, QStringView name) {
        const auto it = params.constFind(name.toString());
        if (it == params.constEnd())
            return;
        out.append(QStringView(text).mid(copied, start - copied));
        // QVariant::toString gives integers their decimal text.
        out.append(it->toString());
        copied = end;
    });
    out.append(QStringView(text).mid(copied));
    return out;
}

struct TextTableReader
{
    TextTable &table;

    [[noreturn]] void fail(const QString &path, const QString &what) const
    {
        const QString where = path.isEmpty() ? QString() : QStringLiteral(" at \"%1\"").arg(path);
        throw std::runtime_error(QStringLiteral("Invalid text table \"%1\"%2: %3")
                                     .arg(languageName(table.m_locale), where, what)
                                     .toStdString());
    }

    static QString toQString(const Json &value) { return QString::fromStdString(value.get<std::string>()); }

    void readGroup(const Json &group, const QString &prefix)
    {
        if (!group.is_object())
            fail(prefix, QStringLiteral("a group must be an object"));
        // ordered_json yields keys in file order, which therefore becomes the order of keyPaths().
        for (const auto &[rawName, value] : group.items()) {
            QString name = QString::fromStdString(rawName);
            const bool plural = name.endsWith(kPluralSuffix);
            if (plural)
                name.chop(kPluralSuffix.size());
            if (!isName(name))
                fail(prefix, QStringLiteral("\"%1\" is not a key name").arg(QString::fromStdString(rawName)));
            const QString path = prefix.isEmpty() ? name : prefix + u'.' + name;
            if (plural)
                addPlural(path, value);
            else if (value.is_object())
                readGroup(value, path);
            else if (value.is_string())
                addEntry(path, TextTable::Entry {toQString(value), {}, {}, false, {}});
            else
                fail(path, QStringLiteral("a text must be a string"));
        }
    }

    void addPlural(const QString &path, const Json &forms)
    {
        if (!forms.is_object())
            fail(path, QStringLiteral("a plural text must be an object of forms"));
        TextTable::Entry entry;
        entry.plural = true;
        bool hasOther = false;
        for (const auto &[form, text] : forms.items()) {
            if (!text.is_string())
                fail(path,
                     QStringLiteral("the form \"%1\" must be a string").arg(QString::fromStdString(form)));
            if (form == "other") {
                entry.other = toQString(text);
                hasOther = true;
            } else if (form == "one") {
                entry.one = toQString(text);
            } else if (form == "zero") {
                entry.zero = toQString(text);
            } else {
                fail(path, QStringLiteral("unknown plural form \"%1\"").arg(QString::fromStdString(form)));
            }
        }
        // zero is optional, but one and other are both required, so lookup may dereference one for
        // any plural entry.
        if (!hasOther || !entry.one)
            fail(path, QStringLiteral("a plural text needs the forms one and other"));
        // "n" goes first, so it leads the parameter list even when no form mentions it.
        entry.parameters.append(kCountParameter);
        addEntry(path, std::move(entry));
    }

    void addEntry(const QString &path, TextTable::Entry entry)
    {
        if (table.m_entries.contains(path))
            fail(path, QStringLiteral("the key is given twice"));
        if (entry.zero)
            collectParameters(*entry.zero, entry.parameters);
        if (entry.one)
            collectParameters(*entry.one, entry.parameters);
        collectParameters(entry.other, entry.parameters);
        table.m_entries.insert(path, std::move(entry));
        table.m_order.append(path);
    }
};

std::shared_ptr<const TextTable> TextTable::fromJson(AppLocale locale, const QByteArray &json)
{
    // The constructor is private, so the table is made with new rather than std::make_shared.
    std::shared_ptr<TextTable> table(new TextTable(locale));
    TextTableReader reader {*table};
    Json root;
    try {
        root = Json::parse(json.begin(), json.end());
    } catch (const Json::parse_error &e) {
        // fail is [[noreturn]], so a parse error never reaches readGroup with an empty root.
        reader.fail({}, QString::fromUtf8(e.what()));
    }
    // The root itself must be an object; otherwise fail reports it without a path.
    reader.readGroup(root, {});
    return table;
}

QString TextTable::resourcePath(AppLocale locale)
{
    return QStringLiteral(":/i18n/strings_%1.json").arg(languageCode(locale));
}

std::shared_ptr<const TextTable> TextTable::fromResource(AppLocale locale)
{
    QFile file(resourcePath(locale));
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(QStringLiteral("Cannot read the text table %1: %2")
                                     .arg(file.fileName(), file.errorString())
                                     .toStdString());
    }
    return fromJson(locale, file.readAll());
}

std::optional<QString> TextTable::lookup(QStringView keyPath, const TextParams &params) const
{
    const auto it = m_entries.constFind(keyPath.toString());
    if (it == m_entries.constEnd())
        return std::nullopt;
    const Entry &entry = *it;
    // Plain keys, and plural keys whose count is missing, not whole or not 0/1, use the other
    // form.
    const QString *form = &entry.other;
    if (entry.plural) {
        const QVariant count = params.value(kCountParameter);
        bool ok = false;
        qlonglong n = 0;
        // A floating count counts only when finite and whole. 2.0 gives 2, while 2.5 or NaN gives
        // ok false and so the other form.
        if (count.typeId() == QMetaType::Double || count.typeId() == QMetaType::Float) {
            const double value = count.toDouble();
            ok = std::isfinite(value) && value == std::trunc(value);
            n = ok ? static_cast<qlonglong>(value) : 0;
        } else {
            n = count.toLongLong(&ok);
        }
        // 0 takes zero only when that form exists; otherwise it falls through to other, not one.
        if (ok && n == 0 && entry.zero)
            form = &*entry.zero;
        else if (ok && n == 1)
            form = &*entry.one;
    }
    return fillTextParameters(*form, params);
}

QStringList TextTable::parameters(QStringView keyPath) const
{
    const auto it = m_entries.constFind(keyPath.toString());
    // Answers a copy of the list, so callers cannot alter the entry.
    return it == m_entries.constEnd() ? QStringList() : it->parameters;
}

bool TextTable::isPlural(QStringView keyPath) const
{
    const auto it = m_entries.constFind(keyPath.toString());
    return it != m_entries.constEnd() && it->plural;
}
