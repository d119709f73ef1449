#include "data/format.h"

#include <QHash>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

using namespace Qt::StringLiterals;

namespace {

/// A finite double as the decimal number it reads as: value = 0.digits * 10^point, sign apart.
/// Rounding works on this reading, so 2.675 rounds like the 2.675 the user typed and not like
/// the binary 2.67499999... it is stored as.
struct Decimal
{
    bool negative = false;
    std::string digits; ///< no leading zeros; empty for zero
    int point = 0;      ///< how many of the digits stand before the decimal point
};

Decimal decimalOf(double value)
{
    Decimal d;
    d.negative = std::signbit(value);
    if (value == 0)
        return d;
    char buf[64];
    // Scientific shortest form: "d.ddde+XX", the fewest digits that read back as the same double.
    const auto res =
        std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
    const std::string text(buf, res.ptr);
    const auto e = text.find('e');
    for (std::size_t i = 0; i < e; ++i) {
        if (text[i] != '.')
            d.digits += text[i];
    }
    d.point = std::stoi(text.substr(e + 1)) + 1;
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
    return d;
}

/// Rounds to `keep` significant digits counted from the first digit, halves away from zero.
void roundDigits(Decimal& d, int keep)
{
    if (keep >= int(d.digits.size()))
        return;
    if (keep < 0) {
        d.digits.clear();
        return;
    }
    const bool up = d.digits[std::size_t(keep)] >= '5';
    d.digits.resize(std::size_t(keep));
    if (up) {
        int i = keep - 1;
        for (; i >= 0; --i) {
            if (d.digits[std::size_t(i)] == '9') {
                d.digits[std::size_t(i)] = '0';
            } else {
                ++d.digits[std::size_t(i)];
                break;
            }
        }
        if (i < 0) {
            d.digits.insert(d.digits.begin(), '1');
            ++d.point;
        }
    }
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
}

bool isZero(const Decimal& d)
{
    return d.digits.empty();
}

/// The digit of the given place value: 0 is the ones, 1 the tens, -1 the tenths.
char digitAt(const Decimal& d, int place)
{
    const int index = d.point - 1 - place;
    if (index < 0 || index >= int(d.digits.size()))
        return '0';
    return d.digits[std::size_t(index)];
}

QString nonFinite(double value)
{
    if (std::isnan(value))
        return u"NAN"_s;
    return value < 0 ? u"-INF"_s : u"INF"_s;
}

struct Pattern
{
    QString prefix;
    QString suffix;
    int minInt = 0;
    int minDec = 0;
    int maxDec = 0;
    bool grouping = false;
};

Pattern parsePattern(const QString& text)
{
    Pattern p;
    int first = -1;
    int last = -1;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'#' || c == u'0' || c == u',' || c == u'.') {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    if (first < 0) {
        p.prefix = text;
        return p;
    }
    p.prefix = text.left(first);
    p.suffix = text.mid(last + 1);
    bool afterPoint = false;
    for (int i = first; i <= last; ++i) {
        const QChar c = text[i];
        if (c == u'.') {
            afterPoint = true;
        } else if (c == u',') {
            if (!afterPoint)
                p.grouping = true;
        } else if (c == u'0' || c == u'#') {
            if (!afterPoint) {
                if (c == u'0')
                    ++p.minInt;
            } else {
                ++p.maxDec;
                // Decimals up to the last '0' are always shown, '#' ones only when not zero.
                if (c == u'0')
                    p.minDec = p.maxDec;
            }
        }
        // Literals between the placeholders are not kept: the program's patterns have none.
    }
    return p;
}

/// Reports format thousands of values with one or two patterns: parse each once.
const Pattern& cachedPattern(const QString& text)
{
    thread_local QHash<QString, Pattern> cache;
    auto it = cache.constFind(text);
    if (it == cache.constEnd()) {
        if (cache.size() > 64)
            cache.clear();
        it = cache.insert(text, parsePattern(text));
    }
    return it.value();
}

/// The separators of the last locale asked for; asking QLocale each time costs more than the
/// formatting itself.
struct Separators
{
    QLocale locale;
    QString group;
    QString decimal;
    bool valid = false;
};

const Separators& separatorsOf(const QLocale& locale)
{
    thread_local Separators cache;
    if (!cache.valid || !(cache.locale == locale)) {
        cache.locale = locale;
        cache.group = locale.groupSeparator();
        cache.decimal = locale.decimalPoint();
        cache.valid = true;
    }
    return cache;
}

} // namespace

namespace Format {

QString number(double value, const QString& pattern, const QLocale& locale)
{
    if (pattern.isEmpty())
        return general(value, locale);
    if (!std::isfinite(value))
        return nonFinite(value);

    const Pattern& p = cachedPattern(pattern);
    const Separators& sep = separatorsOf(locale);
    Decimal d = decimalOf(value);
    roundDigits(d, d.point + p.maxDec);

    QString out;
    if (d.negative && !isZero(d))
        out += u'-';
    out += p.prefix;

    const int intDigits = d.point > p.minInt ? d.point : p.minInt;
    out.reserve(24);
    const QString& group = sep.group;
    for (int place = intDigits - 1; place >= 0; --place) {
        out += QLatin1Char(digitAt(d, place));
        if (p.grouping && place > 0 && place % 3 == 0)
            out += group;
    }

    int decimals = p.maxDec;
    while (decimals > p.minDec && digitAt(d, -decimals) == '0')
        --decimals;
    if (decimals > 0) {
        out += sep.decimal;
        for (int place = -1; place >= -decimals; --place)
            out += QLatin1Char(digitAt(d, place));
    }
    out += p.suffix;
    return out;
}

QString general(double value, const QLocale& locale)
{
    if (!std::isfinite(value))
        return nonFinite(value);
    constexpr int precision = 15;
    Decimal d = decimalOf(value);
    roundDigits(d, precision);
    if (isZero(d))
        return u"0"_s;

    QString out;
    if (d.negative)
        out += u'-';
    const QString digits = QString::fromLatin1(d.digits.data(), qsizetype(d.digits.size()));
    // Fixed notation while the whole part fits the precision and the value is not tiny
    // (0.00001 and above); scientific otherwise, as "1.5E-7" or "1E21".
    if (d.point > precision || d.point < -4) {
        out += digits.left(1);
        if (digits.size() > 1)
            out += locale.decimalPoint() + digits.mid(1);
        out += u'E' + QString::number(d.point - 1);
        return out;
    }
    if (d.point <= 0) {
        out += u'0' + locale.decimalPoint() + QString(-d.point, u'0') + digits;
    } else if (d.point >= digits.size()) {
        out += digits + QString(d.point - digits.size(), u'0');
    } else {
        out += digits.left(d.point) + locale.decimalPoint() + digits.mid(d.point);
    }
    return out;
}

namespace {

bool allDigits(const QString& s)
{
    for (const QChar c : s) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

/// "1.234.567" with `sep` as a thousands separator: a first group of one to three digits that
/// does not start with 0 (unless it is the only one), then groups of exactly three.
bool validGrouping(const QString& s, QChar sep)
{
    const QStringList groups = s.split(sep);
    if (groups.size() < 2)
        return false;
    const QString& head = groups.front();
    if (head.isEmpty() || head.size() > 3 || !allDigits(head) || head.front() == u'0')
        return false;
    for (qsizetype i = 1; i < groups.size(); ++i) {
        if (groups[i].size() != 3 || !allDigits(groups[i]))
            return false;
    }
    return true;
}

} // namespace

bool parseNumber(const QString& text, double* value, const QLocale& locale)
{
    QString s = text.trimmed();
    bool negative = false;
    const QString minus = locale.negativeSign();
    if (s.startsWith(u'-') || s.startsWith(u'+')) {
        negative = s.startsWith(u'-');
        s = s.mid(1);
    } else if (!minus.isEmpty() && s.startsWith(minus)) {
        negative = true;
        s = s.mid(minus.size());
    }

    QString exponent;
    const qsizetype e = s.indexOf(u'e', 0, Qt::CaseInsensitive);
    if (e >= 0) {
        exponent = s.mid(e + 1);
        s = s.left(e);
        QString digits = exponent;
        if (digits.startsWith(u'-') || digits.startsWith(u'+'))
            digits = digits.mid(1);
        if (digits.isEmpty() || !allDigits(digits))
            return false;
    }

    const QString decimalText = locale.decimalPoint();
    const QString groupText = locale.groupSeparator();
    const QChar dec = decimalText.size() == 1 ? decimalText.front() : QChar(u'.');
    const QChar group = groupText.size() == 1 ? groupText.front() : QChar();

    QString whole = s;
    QString fraction;
    const auto splitAt = [&](qsizetype at) {
        whole = s.left(at);
        fraction = s.mid(at + 1);
    };
    if (s.count(dec) == 1) {
        splitAt(s.indexOf(dec));
    } else if (s.count(dec) > 1) {
        return false;
    } else if (!group.isNull() && s.contains(group)) {
        // No decimal separator of the locale: the group separator is a decimal point when it
        // cannot be read as grouping ("12.5" in Turkish is twelve and a half).
        if (!validGrouping(s, group)) {
            if (s.count(group) != 1)
                return false;
            splitAt(s.indexOf(group));
        }
    } else {
        // A "." or "," that is neither of the locale's separators.
        for (const QChar c : {QChar(u'.'), QChar(u',')}) {
            if (c != dec && c != group && s.count(c) == 1) {
                splitAt(s.indexOf(c));
                break;
            }
        }
    }

    if (!group.isNull() && whole.contains(group)) {
        if (!validGrouping(whole, group))
            return false;
        whole.remove(group);
    }
    if (!allDigits(whole) || !allDigits(fraction) || (whole.isEmpty() && fraction.isEmpty()))
        return false;

    std::string plain = whole.toStdString();
    if (plain.empty())
        plain = "0";
    if (!fraction.isEmpty())
        plain += '.' + fraction.toStdString();
    if (!exponent.isEmpty())
        plain += 'e' + exponent.toStdString();
    double result = 0;
    const auto res = std::from_chars(plain.data(), plain.data() + plain.size(), result);
    if (res.ec != std::errc() || res.ptr != plain.data() + plain.size())
        return false;
    if (value)
        *value = negative ? -result : result;
    return true;
}

qint64 roundHalfEven(double value)
{
    if (std::isnan(value))
        return 0;
    // Beyond the range of the result the value saturates rather than wrapping.
    constexpr double limit = 9223372036854775807.0;
    if (value >= limit)
        return std::numeric_limits<qint64>::max();
    if (value <= -limit)
        return std::numeric_limits<qint64>::min();
    const double below = std::floor(value);
    const double rest = value - below;
    auto result = qint64(below);
    if (rest > 0.5 || (rest == 0.5 && (result & 1) != 0))
        ++result;
    return result;
}

namespace {

/// The order of day, month and year in the locale's short date format and the one separator
/// between them.
struct DateShape
{
    char order[3] = {'d', 'M', 'y'};
    QChar separator = u'/';
};

DateShape dateShape(const QLocale& locale)
{
    DateShape shape;
    const QString f = locale.dateFormat(QLocale::ShortFormat);
    int found = 0;
    char parts[3] = {};
    QChar separator;
    for (qsizetype i = 0; i < f.size(); ++i) {
        const QChar c = f[i];
        if (c == u'd' || c == u'M' || c == u'y') {
            const char part = char(c.unicode());
            if (found == 0 || parts[found - 1] != part) {
                if (found == 3)
                    return shape;
                parts[found++] = part;
            }
        } else if (found > 0 && separator.isNull()) {
            separator = c;
        }
    }
    const bool complete =
        found == 3 && parts[0] != parts[1] && parts[1] != parts[2] && parts[0] != parts[2];
    if (!complete)
        return shape;
    for (int i = 0; i < 3; ++i)
        shape.order[i] = parts[i];
    // Locales whose short date is not numeric ("d MMM yyyy") keep the mask's own "/".
    if (!separator.isNull() && separator.isPunct() && !f.contains(u"MMM"_s))
        shape.separator = separator;
    return shape;
}

} // namespace

QString dateFormat(const QLocale& locale)
{
    // Every date shown asks for this: keep the last locale's answer.
    thread_local QLocale cachedLocale;
    thread_local QString cached;
    if (!cached.isEmpty() && cachedLocale == locale)
        return cached;
    const DateShape shape = dateShape(locale);
    QString out;
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            out += shape.separator;
        switch (shape.order[i]) {
        case 'd':
            out += u"dd"_s;
            break;
        case 'M':
            out += u"MM"_s;
            break;
        default:
            out += u"yyyy"_s;
            break;
        }
    }
    cachedLocale = locale;
    cached = out;
    return out;
}

QString date(const QDate& value, const QLocale& locale)
{
    if (!value.isValid())
        return QString();
    thread_local QLocale cachedLocale;
    thread_local DateShape shape;
    thread_local bool known = false;
    if (!known || !(cachedLocale == locale)) {
        shape = dateShape(locale);
        cachedLocale = locale;
        known = true;
    }
    int year = 0;
    int month = 0;
    int day = 0;
    value.getDate(&year, &month, &day);
    if (year < 1 || year > 9999)
        return value.toString(dateFormat(locale));
    // Built by hand: reports show a date on every line, and QDate::toString parses its format
    // each time.
    QChar buf[10];
    int n = 0;
    const auto two = [&](int v) {
        buf[n++] = QLatin1Char(char('0' + v / 10));
        buf[n++] = QLatin1Char(char('0' + v % 10));
    };
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            buf[n++] = shape.separator;
        switch (shape.order[i]) {
        case 'd':
            two(day);
            break;
        case 'M':
            two(month);
            break;
        default:
            two(year / 100);
            two(year % 100);
            break;
        }
    }
    return QString(buf, n);
}

QString dateMaskText(const QLocale& locale)
{
    const DateShape shape = dateShape(locale);
    QString out = u"!"_s;
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            out += shape.separator;
        out += shape.order[i] == 'y' ? u"0000"_s : u"99"_s;
    }
    return out + u";1;_"_s;
}

QDate parseDate(const QString& text, const QLocale& locale)
{
    const DateShape shape = dateShape(locale);
    const QStringList parts = text.trimmed().split(shape.separator);
    if (parts.size() != 3)
        return QDate();
    int day = 0;
    int month = 0;
    int year = 0;
    for (int i = 0; i < 3; ++i) {
        // An unfilled position of the mask reads as a blank, whichever blank character it shows.
        QString part = parts[i];
        part.replace(u'_', u' ');
        part = part.trimmed();
        const bool isYear = shape.order[i] == 'y';
        if (part.isEmpty() || !allDigits(part) || part.size() > (isYear ? 4 : 2) ||
            (isYear && part.size() != 4))
            return QDate();
        const int n = part.toInt();
        if (isYear)
            year = n;
        else if (shape.order[i] == 'd')
            day = n;
        else
            month = n;
    }
    if (year < 1)
        return QDate();
    return QDate(year, month, day);
}

} // namespace Format
