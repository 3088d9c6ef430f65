#include "core/config/l10n.h"

#include "core/base/json.h"
#include "core/config/vesk_language.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <vector>
#include <mutex>

// The table lives in a static library: referencing its initialiser keeps it linked in.
static void initEnglishTableResource()
{
    Q_INIT_RESOURCE(l10n);
}

namespace vesk {

namespace {

const QString kMissingMarker = QStringLiteral("__vesk_missing_localization__");

// The English table: every key and its forms, one after another (each followed by a zero) in one
// buffer, and the entries sorted by key. The table stays for the life of the process, so the texts
// it hands out point into that buffer rather than being copies: 2,600 keys and their texts held
// one by one, with a hash over them, cost twice the buffer (the decoder's reserve of three units
// for each Chinese character included).
class EnglishTable {
public:
    struct Form {
        qint32 at = 0;
        qint32 size = 0;
    };
    // One entry: the key, the text, and for a count the form for exactly one where it differs.
    struct Entry {
        Form key;
        Form text;
        Form one; // empty: `text` for every count
    };

    // A value is either the text or {"one": ..., "other": ...} for a text with a count.
    explicit EnglishTable(const QJsonObject& object)
    {
        struct Read {
            QString key;
            QString text;
            QString one;
        };
        std::vector<Read> read;
        read.reserve(size_t(object.size()));
        qsizetype total = 0;
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            Read entry{it.key(), {}, {}};
            if (it.value().isString()) {
                entry.text = it.value().toString();
            } else if (it.value().isObject()) {
                const QJsonObject forms = it.value().toObject();
                entry.text = forms.value(QStringLiteral("other")).toString();
                if (entry.text.isEmpty())
                    continue;
                entry.one = forms.value(QStringLiteral("one")).toString();
            } else {
                continue;
            }
            total += entry.key.size() + entry.text.size() + entry.one.size() + 3;
            read.push_back(std::move(entry));
        }
        std::sort(read.begin(), read.end(), [](const Read& a, const Read& b) { return QStringView(a.key) < QStringView(b.key); });
        texts_.reserve(total);
        entries_.reserve(qsizetype(read.size()));
        const auto put = [this](const QString& text) {
            const Form form{qint32(texts_.size()), qint32(text.size())};
            texts_.append(text);
            texts_.append(QChar(0));
            return form;
        };
        for (const Read& entry : read)
            entries_.append(Entry{put(entry.key), put(entry.text), put(entry.one)});
    }

    const Entry* find(QStringView key) const
    {
        const auto it = std::lower_bound(entries_.cbegin(), entries_.cend(), key,
                                         [this](const Entry& entry, QStringView wanted) { return view(entry.key) < wanted; });
        return it != entries_.cend() && view(it->key) == key ? &*it : nullptr;
    }
    // The form as a text over the table's buffer (zero-terminated there).
    QString text(Form form) const { return QString::fromRawData(texts_.constData() + form.at, form.size); }

private:
    QStringView view(Form form) const { return QStringView(texts_).sliced(form.at, form.size); }

    QString texts_;
    QList<Entry> entries_;
};

// Loaded once, on the first lookup that needs it, and never freed (its texts are handed out); a
// missing or broken table leaves every text in Chinese.
const EnglishTable& englishTable()
{
    static std::once_flag once;
    static const EnglishTable* table = nullptr;
    std::call_once(once, [] {
        initEnglishTableResource();
        QFile file(QStringLiteral(":/vesk/l10n/en/Localizable.json"));
        QJsonObject object;
        if (file.open(QIODevice::ReadOnly))
            object = QJsonDocument::fromJson(JsonFile::readOpenFile(file).value_or(QByteArray())).object();
        table = new EnglishTable(object);
    });
    return *table;
}

QString lookUp(const QString& key, const QString& fallback)
{
    const EnglishTable& table = englishTable();
    const EnglishTable::Entry* entry = table.find(key);
    return entry ? table.text(entry->text) : fallback;
}

// One printf conversion: %[n$][flags][width][.precision][length]conversion.
struct Conversion {
    int position = 0; // 1-based; 0 when not positional
    bool leftAlign = false;
    bool zeroPad = false;
    bool plusSign = false;
    int width = 0;
    int precision = -1;
    QChar kind;
    qsizetype end = 0; // index after the conversion
};

bool parseConversion(const QString& text, qsizetype start, Conversion& out)
{
    qsizetype i = start + 1;
    auto readNumber = [&](int& value) {
        const qsizetype begin = i;
        value = 0;
        while (i < text.size() && text.at(i).isDigit() && i - begin < 6)
            value = value * 10 + text.at(i++).digitValue();
        return i > begin;
    };
    const qsizetype afterPercent = i;
    int number = 0;
    if (readNumber(number) && i < text.size() && text.at(i) == QLatin1Char('$') && number > 0) {
        out.position = number;
        ++i;
    } else {
        i = afterPercent;
    }
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('-'))
            out.leftAlign = true;
        else if (c == QLatin1Char('0'))
            out.zeroPad = true;
        else if (c == QLatin1Char('+'))
            out.plusSign = true;
        else if (c != QLatin1Char(' ') && c != QLatin1Char('#') && c != QLatin1Char('\''))
            break;
    }
    readNumber(out.width);
    if (i < text.size() && text.at(i) == QLatin1Char('.')) {
        ++i;
        readNumber(out.precision);
    }
    while (i < text.size() && QStringLiteral("hlqLzjt").contains(text.at(i)))
        ++i;
    if (i >= text.size() || !QStringLiteral("diuf@sFeEgGxX").contains(text.at(i)))
        return false;
    out.kind = text.at(i);
    out.end = i + 1;
    return true;
}

bool isNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

std::optional<QString> render(const Conversion& c, const QVariant& value, const QLocale& locale)
{
    QString body;
    const char kind = c.kind.toLatin1();
    switch (kind) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X': {
        if (!isNumber(value))
            return std::nullopt;
        const qlonglong integer = value.toLongLong();
        if (kind == 'x' || kind == 'X') {
            body = QString::number(static_cast<qulonglong>(integer), 16);
            if (kind == 'X')
                body = body.toUpper();
        } else {
            body = QString::number(integer);
        }
        break;
    }
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G': {
        if (!isNumber(value))
            return std::nullopt;
        const char format = static_cast<char>(QChar(c.kind).toLower().toLatin1());
        body = QString::number(value.toDouble(), format, c.precision < 0 ? 6 : c.precision);
        if (kind == 'E' || kind == 'G')
            body = body.toUpper();
        // Only the decimal point follows the locale, as printf with a locale does.
        body.replace(QLatin1Char('.'), locale.decimalPoint());
        break;
    }
    default: // '@', 's'
        if (!value.canConvert<QString>())
            return std::nullopt;
        body = value.toString();
        if (c.precision >= 0)
            body = body.left(c.precision);
        break;
    }
    if (c.plusSign && (kind == 'd' || kind == 'i' || kind == 'f') && !body.startsWith(QLatin1Char('-')))
        body.prepend(QLatin1Char('+'));
    if (body.size() < c.width) {
        const qsizetype pad = c.width - body.size();
        if (c.leftAlign)
            body.append(QString(pad, QLatin1Char(' ')));
        else if (c.zeroPad && kind != '@' && kind != 's')
            body.insert(body.startsWith(QLatin1Char('-')) || body.startsWith(QLatin1Char('+')) ? 1 : 0,
                        QString(pad, QLatin1Char('0')));
        else
            body.prepend(QString(pad, QLatin1Char(' ')));
    }
    return body;
}

} // namespace

namespace L10n {

QString string(const QString& key)
{
    if (!VeskLanguage::current().isEnglish())
        return key;
    return lookUp(key, key);
}

QString formatList(const QString& key, const QVariantList& arguments)
{
    if (arguments.isEmpty())
        return string(key);
    QString text = key;
    if (VeskLanguage::current().isEnglish()) {
        const EnglishTable& table = englishTable();
        if (const EnglishTable::Entry* entry = table.find(key)) {
            text = table.text(entry->text);
            // The count is the first number among the arguments.
            const auto count = std::find_if(arguments.cbegin(), arguments.cend(), isNumber);
            if (entry->one.size > 0 && count != arguments.cend() && count->toDouble() == 1)
                text = table.text(entry->one);
        }
    }
    const QLocale locale = VeskLanguage::current().isEnglish() ? QLocale(QStringLiteral("en_US")) : QLocale(QStringLiteral("zh_CN"));
    QString result;
    result.reserve(text.size());
    int next = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('%')) {
            result.append(c);
            ++i;
            continue;
        }
        if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('%')) {
            result.append(QLatin1Char('%'));
            i += 2;
            continue;
        }
        Conversion conversion;
        if (!parseConversion(text, i, conversion)) {
            result.append(c);
            ++i;
            continue;
        }
        const int index = conversion.position > 0 ? conversion.position - 1 : next++;
        const std::optional<QString> rendered =
            index < arguments.size() ? render(conversion, arguments.at(index), locale) : std::nullopt;
        result.append(rendered ? *rendered : text.mid(i, conversion.end - i));
        i = conversion.end;
    }
    return result;
}

namespace {

const QRegularExpression& composedPlaceholders()
{
    static const QRegularExpression pattern(QStringLiteral("%@|%lld"));
    return pattern;
}

// The key with each placeholder as a group: digits for %lld, the shortest text for %@.
QRegularExpression composedPattern(const QString& key)
{
    static std::mutex mutex;
    static QHash<QString, QRegularExpression> patterns;
    const std::lock_guard lock(mutex);
    const auto found = patterns.constFind(key);
    if (found != patterns.constEnd())
        return *found;
    QString pattern;
    qsizetype from = 0;
    for (auto it = composedPlaceholders().globalMatch(key); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        pattern += QRegularExpression::escape(key.mid(from, m.capturedStart() - from));
        pattern += m.captured() == QLatin1String("%lld") ? QStringLiteral("(\\d+)") : QStringLiteral("(.+?)");
        from = m.capturedEnd();
    }
    pattern += QRegularExpression::escape(key.mid(from));
    return *patterns.insert(key, QRegularExpression(QRegularExpression::anchoredPattern(pattern),
                                                    QRegularExpression::DotMatchesEverythingOption));
}

// Decimal digits as QString::number writes a count ("0", "12", not "012"): a %@ value that
// reads back as the same number.
bool isPlainCount(const QString& value)
{
    if (value.isEmpty() || value.size() > 18 || (value.size() > 1 && value.front() == u'0'))
        return false;
    return std::all_of(value.cbegin(), value.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

} // namespace

QString fromComposed(const QString& text, const QStringList& keys)
{
    if (!VeskLanguage::current().isEnglish())
        return text;
    for (const QString& key : keys) {
        const QRegularExpressionMatch m = composedPattern(key).match(text);
        if (!m.hasMatch())
            continue;
        QVariantList arguments;
        qsizetype group = 1;
        for (auto it = composedPlaceholders().globalMatch(key); it.hasNext(); ++group) {
            const QString value = m.captured(int(group));
            if (it.next().captured() == QLatin1String("%lld") || isPlainCount(value))
                arguments.append(value.toLongLong()); // read as the count the English form agrees with
            else
                arguments.append(fromComposed(value, keys));
        }
        return formatList(key, arguments);
    }
    return string(text);
}

namespace {

// The placeholders of a text in order, "%@" or "%lld" each.
QStringList placeholderKinds(const QString& text)
{
    QStringList kinds;
    for (auto it = composedPlaceholders().globalMatch(text); it.hasNext();)
        kinds.append(it.next().captured());
    return kinds;
}

// A form's own text outside its placeholders.
QString literalText(const QString& form)
{
    QString literal = form;
    literal.remove(composedPlaceholders());
    return literal.trimmed();
}

// Letters of a form outside its placeholders: a form of punctuation around placeholders would
// take any text for one of its own.
qsizetype literalLetters(const QString& form)
{
    const QString literal = literalText(form);
    return std::count_if(literal.cbegin(), literal.cend(), [](QChar c) { return c.isLetter(); });
}

QString toChineseAt(const QString& text, const QStringList& keys, bool nested)
{
    const EnglishTable& table = englishTable();
    for (const QString& key : keys) {
        const EnglishTable::Entry* entry = table.find(key);
        if (!entry)
            continue;
        const QStringList kinds = placeholderKinds(key);
        for (const QString& form : {table.text(entry->text), table.text(entry->one)}) {
            // Only a form with the key's placeholders in the key's order can be read back.
            if (form.isEmpty() || form.contains(QStringLiteral("$")) || placeholderKinds(form) != kinds
                || literalText(form).isEmpty() || (!nested && literalLetters(form) < 4))
                continue;
            const QRegularExpressionMatch m = composedPattern(form).match(text);
            if (!m.hasMatch())
                continue;
            QVariantList arguments;
            for (qsizetype group = 1; group <= kinds.size(); ++group) {
                const QString value = m.captured(int(group));
                if (kinds.at(group - 1) == QLatin1String("%lld"))
                    arguments.append(value.toLongLong());
                else
                    arguments.append(value == text ? value : toChineseAt(value, keys, true));
            }
            return formatList(key, arguments);
        }
    }
    return text;
}

} // namespace

QString toChinese(const QString& text, const QStringList& keys)
{
    if (VeskLanguage::current().isEnglish() || text.isEmpty())
        return text;
    return toChineseAt(text, keys, false);
}

QString listSeparator()
{
    return VeskLanguage::current().isEnglish() ? QStringLiteral("; ") : QStringLiteral("；");
}

bool hasEnglishEntry(const QString& key)
{
    return lookUp(key, kMissingMarker) != kMissingMarker;
}

QString englishForm(const QString& key)
{
    return lookUp(key, key);
}

} // namespace L10n

QString P(const QString& zh, const QString& en)
{
    return VeskLanguage::current().isEnglish() ? en : zh;
}

} // namespace vesk
