/*
 * Checks the wording of amounts in Turkish and the formatting and parsing of numbers and dates,
 * without any window or table. Most tests come in pairs: a function ending in _data fills a table
 * of inputs and expected results, and the function of the same name runs once per row. Locales are
 * passed explicitly or as short names in the rows, so the formatting and parsing results do not
 * depend on the machine's settings. Refused input is tested beside valid input: wording reports it
 * by an exception, number parsing by returning false and date parsing by an invalid date.
 */
#include <QLocale>
#include <QTest>
#include <cmath>

#include "data/errors.h"
#include "data/format.h"
#include "books/yaziyacevir.h"

using namespace Qt::StringLiterals;

namespace {

// Language and country are both fixed, since separators and date order depend on the pair.
const QLocale turkish(QLocale::Turkish, QLocale::Turkey);
const QLocale english(QLocale::English, QLocale::UnitedStates);

// Lets a data row carry its locale as a short text. "tr" and "en" map to the two constants above;
// another name, such as "fr_FR", goes to QLocale as it is.
QLocale localeNamed(const QString& name)
{
    if (name == u"tr"_s)
        return turkish;
    return name == u"en"_s ? english : QLocale(name);
}

} // namespace

/// The amount in words and the number and date patterns it is fed from.
class TestWords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void amountInWords_data()
    {
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("words");
        // The amount doubles as the row's name, so a failure report shows which amount went wrong.
        const auto row = [](const QString& amount, const QString& words) {
            QTest::newRow(amount.toUtf8().constData()) << amount << words;
        };
        // Zero has no word: the lira part is empty and the space before "Lira" remains. Without
        // kuruş the text ends in a space, which belongs to the expected result.
        row(u"0.00"_s, u" Lira "_s);
        row(u"0.35"_s, u" Lira OtuzBeş Krş."_s);
        row(u"0.10"_s, u" Lira On Krş."_s);
        row(u"1.00"_s, u"Bir Lira "_s);
        row(u"5.50"_s, u"Beş Lira Elli Krş."_s);
        row(u"11.00"_s, u"OnBir Lira "_s);
        row(u"20.21"_s, u"Yirmi Lira YirmiBir Krş."_s);
        row(u"100.05"_s, u"Yüz Lira Beş Krş."_s);
        row(u"234.00"_s, u"İkiYüzOtuzDört Lira "_s);
        // A thousands group of exactly 1 is "Bin", without "Bir" before it. 101000 keeps its
        // "Bir", because there the group is 101, and so does a million.
        row(u"1000.00"_s, u"Bin Lira "_s);
        row(u"1001.10"_s, u"BinBir Lira On Krş."_s);
        row(u"2000.00"_s, u"İkiBin Lira "_s);
        row(u"11000.00"_s, u"OnBirBin Lira "_s);
        row(u"100000.00"_s, u"YüzBin Lira "_s);
        row(u"101000.00"_s, u"YüzBirBin Lira "_s);
        row(u"1000000.00"_s, u"BirMilyon Lira "_s);
        row(u"1001000.00"_s, u"BirMilyonBin Lira "_s);
        row(u"2005000.00"_s, u"İkiMilyonBeşBin Lira "_s);
        // Read in groups of three from the left: 1 Milyon, 234 Bin, 567, and then 89 kuruş.
        row(u"1234567.89"_s, u"BirMilyonİkiYüzOtuzDörtBinBeşYüzAltmışYedi Lira SeksenDokuz Krş."_s);
        row(u"1000000000.00"_s, u"BirMilyar Lira "_s);
        row(u"1000000000000.00"_s, u"BirTrilyon Lira "_s);
        row(u"1000000000000000.00"_s, u"BirKaTrilyon Lira "_s);
        row(u"1000000000000000000.00"_s, u"BirKenTrilyon Lira "_s);
        // Groups that are zero leave no trace: the milyar and milyon names are missing between
        // "BirTrilyon" and "Bin".
        row(u"1000000001000.00"_s, u"BirTrilyonBin Lira "_s);
        row(u"0,01"_s, u" Lira Bir Krş."_s);
        row(u"1001,10"_s, u"BinBir Lira On Krş."_s);
        row(u"0001.00"_s, u"Bir Lira "_s);
        // The separator's place is not read, whatever it holds.
        row(u"5x50"_s, u"Beş Lira Elli Krş."_s);
        // The totals of an invoice as line entry passes them.
        row(u"129.39"_s, u"YüzYirmiDokuz Lira OtuzDokuz Krş."_s);
        row(u"118.00"_s, u"YüzOnSekiz Lira "_s);
        row(u"1456790.09"_s, u"BirMilyonDörtYüzElliAltıBinYediYüzDoksan Lira Dokuz Krş."_s);
        // The largest amount that can be worded: 21 digits, seven groups of three. One more lira
        // is refused, as the "10^21" row of the next test shows.
        row(u"999999999999999999999.99"_s,
            u"DokuzYüzDoksanDokuzKenTrilyonDokuzYüzDoksanDokuzKaTrilyon"
            "DokuzYüzDoksanDokuzTrilyonDokuzYüzDoksanDokuzMilyar"
            "DokuzYüzDoksanDokuzMilyonDokuzYüzDoksanDokuzBinDokuzYüzDoksanDokuz"
            " Lira DoksanDokuz Krş."_s);
        // A credit note's total.
        row(u"-5.50"_s, u"EksiBeş Lira Elli Krş."_s);
        // The sign is worded even when the lira part is zero, so that the kuruş is not taken for a
        // positive amount.
        row(u"-0.35"_s, u"Eksi Lira OtuzBeş Krş."_s);
        row(u"-1000.00"_s, u"EksiBin Lira "_s);
        row(u"-1000000.00"_s, u"EksiBirMilyon Lira "_s);
        // A negative zero gets no "Eksi".
        row(u"-0.00"_s, u" Lira "_s);
    }
    void amountInWords()
    {
        QFETCH(QString, amount);
        QFETCH(QString, words);
        QCOMPARE(YaziyaCevir(amount), words);
    }

    // The message is compared along with the fact of refusal, because different kinds of bad input
    // give different texts.
    void amountInWordsRefuses_data()
    {
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("message");
        // Some kuruş but no lira digit is an error; zero lira has to be written as "0.35".
        QTest::newRow("no lira digit") << u".5"_s << u"'.5' is not a valid integer value"_s;
        // No number at all: nothing in it to word.
        QTest::newRow("empty") << QString() << u"Tutar geçersiz"_s;
        QTest::newRow("letter in kuruş") << u"12.3x"_s << u"Tutar geçersiz"_s;
        // Passes through Format::number first, to show that whatever text it gives for a value
        // that is not finite is refused and not worded.
        QTest::newRow("not a number")
            << Format::number(std::nan(""), u"####0.00"_s) << u"Tutar geçersiz"_s;
        QTest::newRow("infinite") << Format::number(-HUGE_VAL, u"####0.00"_s)
                                  << u"Tutar geçersiz"_s;
        QTest::newRow("letters") << u"abc"_s << u"Tutar geçersiz"_s;
        QTest::newRow("signed kuruş") << u"1.-5"_s << u"'-5' is not a valid integer value"_s;
        // The first amount with 22 digits, one more than there are group names for. The sign in
        // the next row does not count towards the length.
        QTest::newRow("10^21") << u"1000000000000000000000.00"_s << u"Tutar çok büyük"_s;
        QTest::newRow("-10^21") << u"-1000000000000000000000.00"_s << u"Tutar çok büyük"_s;
    }
    void amountInWordsRefuses()
    {
        QFETCH(QString, amount);
        QFETCH(QString, message);
        try {
            const QString words = YaziyaCevir(amount);
            // Reached only when no exception came; the words that were returned are put in the
            // report. An exception of another type is not caught below and fails the test as well.
            QFAIL(qPrintable(u"no error, got \"%1\""_s.arg(words)));
        } catch (const ConvertError& e) {
            QCOMPARE(e.message(), message);
        }
    }

    // Two amounts of 21 digits, one of them negative, bring in all the group names together with
    // "Eksi" and the kuruş. Each character must be plain ASCII or one of the twelve Turkish
    // letters listed.
    void wordsFitTheCodePage()
    {
        const QString words = YaziyaCevir(u"-987654321987654321987.65"_s) +
                              YaziyaCevir(u"123456789123456789123.43"_s);
        for (const QChar c : words) {
            QVERIFY2(c.unicode() < 0x80 || QStringView(u"çÇğĞıİöÖşŞüÜ").contains(c),
                     qPrintable(QString(c)));
        }
    }

    void numberPatterns_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("turkish");
        QTest::addColumn<QString>("english");
        // "#" places are optional and the comma asks for grouping, so zero shows as ",00". The
        // pattern below has a fixed 0 before the point and no grouping: zero gives "0,00" and a
        // large amount stays one run of digits.
        const QString amount = u"##,###.00"_s;
        const QString text = u"####0.00"_s;
        QTest::newRow("amount zero") << 0.0 << amount << u",00"_s << u".00"_s;
        // A value that rounds to zero loses its minus sign.
        QTest::newRow("amount -0.004") << -0.004 << amount << u",00"_s << u".00"_s;
        QTest::newRow("amount 0.125") << 0.125 << amount << u",13"_s << u".13"_s;
        QTest::newRow("amount 7.5") << 7.5 << amount << u"7,50"_s << u"7.50"_s;
        QTest::newRow("amount 999") << 999.0 << amount << u"999,00"_s << u"999.00"_s;
        QTest::newRow("amount 1000") << 1000.0 << amount << u"1.000,00"_s << u"1,000.00"_s;
        QTest::newRow("amount -1234.5") << -1234.5 << amount << u"-1.234,50"_s << u"-1,234.50"_s;
        // Rounding comes before grouping: 999.995 becomes 1000.00 and then gets its thousands
        // separator.
        QTest::newRow("amount 999.995") << 999.995 << amount << u"1.000,00"_s << u"1,000.00"_s;
        QTest::newRow("amount sub-total")
            << 1234567.875 << amount << u"1.234.567,88"_s << u"1,234,567.88"_s;
        QTest::newRow("text zero") << 0.0 << text << u"0,00"_s << u"0.00"_s;
        QTest::newRow("text -0.004") << -0.004 << text << u"0,00"_s << u"0.00"_s;
        // 2.675 and 1.005 are stored slightly below their decimal value, yet must round up as
        // written: 2,68 and 1,01.
        QTest::newRow("text 2.675") << 2.675 << text << u"2,68"_s << u"2.68"_s;
        QTest::newRow("text 1.005") << 1.005 << text << u"1,01"_s << u"1.01"_s;
        QTest::newRow("text 0.125") << 0.125 << text << u"0,13"_s << u"0.13"_s;
        QTest::newRow("text -2.675") << -2.675 << text << u"-2,68"_s << u"-2.68"_s;
        // What 129.39 becomes when it has been kept in single precision; two decimals bring the
        // entered amount back.
        QTest::newRow("text 129.38999938964844")
            << 129.38999938964844 << text << u"129,39"_s << u"129.39"_s;
        QTest::newRow("text 0.3540000095963478")
            << 0.3540000095963478 << text << u"0,35"_s << u"0.35"_s;
        QTest::newRow("text 1456790.09375")
            << 1456790.09375 << text << u"1456790,09"_s << u"1456790.09"_s;
        QTest::newRow("text 1e21")
            << 1e21 << text << u"1000000000000000000000,00"_s << u"1000000000000000000000.00"_s;
        // A tie moves away from zero in patterns, so 8.5 prints as %09, while roundHalfEven turns
        // the same value into 8.
        QTest::newRow("rate 8.5") << 8.5 << u"%00"_s << u"%09"_s << u"%09"_s;
        QTest::newRow("rate 17.5") << 17.5 << u"%00"_s << u"%18"_s << u"%18"_s;
        QTest::newRow("rate 0") << 0.0 << u"%00"_s << u"%00"_s << u"%00"_s;
        QTest::newRow("rate 100") << 100.0 << u"%00"_s << u"%100"_s << u"%100"_s;
        QTest::newRow("number 1") << 1.0 << u"000000"_s << u"000001"_s << u"000001"_s;
        QTest::newRow("number 41.5") << 41.5 << u"000000"_s << u"000042"_s << u"000042"_s;
        // The zeros in a pattern set a minimum width; a longer number is shown in full and not
        // cut.
        QTest::newRow("number 1234567") << 1234567.0 << u"000000"_s << u"1234567"_s << u"1234567"_s;
        QTest::newRow("optional decimals") << 1.5 << u"0.##"_s << u"1,5"_s << u"1.5"_s;
        // An empty pattern shows up to 15 significant digits, which hides the binary error of 0.1
        // + 0.2. The single-precision 0.1 further down keeps its error, because that lies within
        // those 15 digits.
        QTest::newRow("general 0.1+0.2") << 0.1 + 0.2 << QString() << u"0,3"_s << u"0.3"_s;
        QTest::newRow("general 1234567.875")
            << 1234567.875 << QString() << u"1234567,875"_s << u"1234567.875"_s;
        QTest::newRow("general -12.5") << -12.5 << QString() << u"-12,5"_s << u"-12.5"_s;
        QTest::newRow("general 100") << 100.0 << QString() << u"100"_s << u"100"_s;
        QTest::newRow("general 0") << 0.0 << QString() << u"0"_s << u"0"_s;
        QTest::newRow("general single 0.1")
            << double(0.1f) << QString() << u"0,100000001490116"_s << u"0.100000001490116"_s;
        QTest::newRow("general 0.00001") << 0.00001 << QString() << u"0,00001"_s << u"0.00001"_s;
        QTest::newRow("general 1.5e-7") << 1.5e-7 << QString() << u"1,5E-7"_s << u"1.5E-7"_s;
        QTest::newRow("general 1e21") << 1e21 << QString() << u"1E21"_s << u"1E21"_s;
        // 18 digits do not fit into 15, so the value is rounded to 1,23456789012346 and written
        // with an exponent.
        QTest::newRow("general 16 digits") << 123456789012345678.0 << QString()
                                           << u"1,23456789012346E17"_s << u"1.23456789012346E17"_s;
    }
    void numberPatterns()
    {
        QFETCH(double, value);
        QFETCH(QString, pattern);
        QFETCH(QString, turkish);
        QFETCH(QString, english);
        // The fetched columns are local variables with the same names as the file's locales, so
        // the locales need the leading "::".
        QCOMPARE(Format::number(value, pattern, ::turkish), turkish);
        QCOMPARE(Format::number(value, pattern, ::english), english);
    }

    // Ties go to the even neighbour, on both sides of zero: 8.5 gives 8 and 17.5 gives 18, -2.5
    // gives -2 and -3.5 gives -4. Values that are not ties go to the nearest whole number.
    void roundHalfEven_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<qint64>("rounded");
        QTest::newRow("8.5") << 8.5 << qint64(8);
        QTest::newRow("17.5") << 17.5 << qint64(18);
        QTest::newRow("0.5") << 0.5 << qint64(0);
        QTest::newRow("-2.5") << -2.5 << qint64(-2);
        QTest::newRow("-3.5") << -3.5 << qint64(-4);
        QTest::newRow("2.4999") << 2.4999 << qint64(2);
        QTest::newRow("2.6") << 2.6 << qint64(3);
        QTest::newRow("-0.6") << -0.6 << qint64(-1);
    }
    void roundHalfEven()
    {
        QFETCH(double, value);
        QFETCH(qint64, rounded);
        QCOMPARE(Format::roundHalfEven(value), rounded);
    }

    void parseNumber_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("value");
        QTest::newRow("tr grouped") << u"tr"_s << u"1.234.567,88"_s << true << 1234567.88;
        QTest::newRow("tr decimal") << u"tr"_s << u"12,5"_s << true << 12.5;
        // A Turkish point normally groups thousands, but "12.5" has one digit after it, which
        // cannot be a group, so it is read as a decimal point.
        QTest::newRow("tr plain point") << u"tr"_s << u"12.5"_s << true << 12.5;
        // Three digits follow the point here as in "1.234", but a lone 0 in front cannot begin a
        // grouped number, so this is one half and the next row is 1234.
        QTest::newRow("tr point before zeros") << u"tr"_s << u"0.500"_s << true << 0.5;
        QTest::newRow("tr thousand") << u"tr"_s << u"1.234"_s << true << 1234.0;
        QTest::newRow("tr negative") << u"tr"_s << u" -3,75 "_s << true << -3.75;
        QTest::newRow("tr no whole part") << u"tr"_s << u",00"_s << true << 0.0;
        QTest::newRow("tr exponent") << u"tr"_s << u"1,5E3"_s << true << 1500.0;
        // Grouping may not come after the decimal mark: in Turkish the comma has already ended the
        // whole part when the point appears.
        QTest::newRow("tr both orders") << u"tr"_s << u"1,234.5"_s << false << 0.0;
        QTest::newRow("tr two points") << u"tr"_s << u"1.23.4"_s << false << 0.0;
        QTest::newRow("tr bad grouping") << u"tr"_s << u"12.34,5"_s << false << 0.0;
        QTest::newRow("en grouped") << u"en"_s << u"1,234,567.88"_s << true << 1234567.88;
        QTest::newRow("en plain comma") << u"en"_s << u"12,5"_s << true << 12.5;
        QTest::newRow("en thousand") << u"en"_s << u"1,234"_s << true << 1234.0;
        QTest::newRow("en two decimals") << u"en"_s << u"1.2.3"_s << false << 0.0;
        QTest::newRow("fr plain point") << u"fr_FR"_s << u"12.5"_s << true << 12.5;
        QTest::newRow("letters") << u"tr"_s << u"abc"_s << false << 0.0;
        QTest::newRow("empty") << u"tr"_s << u"  "_s << false << 0.0;
        QTest::newRow("sign alone") << u"en"_s << u"-"_s << false << 0.0;
        QTest::newRow("separator alone") << u"tr"_s << u","_s << false << 0.0;
        QTest::newRow("trailing text") << u"en"_s << u"12kg"_s << false << 0.0;
        // Well formed, but beyond the largest double of about 1.8e308.
        QTest::newRow("out of range") << u"en"_s << u"1e400"_s << false << 0.0;
    }
    void parseNumber()
    {
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(double, value);
        double parsed = 0;
        QCOMPARE(Format::parseNumber(text, &parsed, localeNamed(locale)), ok);
        // On refused rows the value column is only a filler, so it is compared for accepted texts
        // alone.
        if (ok)
            QCOMPARE(parsed, value);
    }

    // The display format and the input mask must agree on separator and order, so both are checked
    // for a locale together. "shown" holds two dates joined by a space; 5 January shows the zero
    // padding and 21 December the order of day and month.
    void dates_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QString>("shown");
        QTest::newRow("tr") << u"tr"_s << u"dd.MM.yyyy"_s << u"!99.99.0000;1;_"_s
                            << u"05.01.2024 21.12.2026"_s;
        QTest::newRow("en") << u"en"_s << u"MM/dd/yyyy"_s << u"!99/99/0000;1;_"_s
                            << u"01/05/2024 12/21/2026"_s;
    }
    void dates()
    {
        QFETCH(QString, locale);
        QFETCH(QString, format);
        QFETCH(QString, mask);
        QFETCH(QString, shown);
        const QLocale l = localeNamed(locale);
        QCOMPARE(Format::dateFormat(l), format);
        QCOMPARE(Format::dateMaskText(l), mask);
        QCOMPARE(Format::date(QDate(2024, 1, 5), l) + u' ' + Format::date(QDate(2026, 12, 21), l),
                 shown);
        // An invalid date is shown as nothing.
        QCOMPARE(Format::date(QDate(), l), QString());
    }

    // An invalid QDate() in the date column means that the text must be refused; two invalid dates
    // compare equal.
    void parseDate_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("date");
        QTest::newRow("tr") << u"tr"_s << u"21.12.2026"_s << QDate(2026, 12, 21);
        QTest::newRow("tr one-digit day and month")
            << u"tr"_s << u"5.1.2024"_s << QDate(2024, 1, 5);
        // Spaces and underscores left over from the input mask are skipped, so a half-filled field
        // still gives its date.
        QTest::newRow("tr mask blanks") << u"tr"_s << u" 5._1.2024"_s << QDate(2024, 1, 5);
        QTest::newRow("tr leap day") << u"tr"_s << u"29.02.2024"_s << QDate(2024, 2, 29);
        QTest::newRow("tr no leap day") << u"tr"_s << u"29.02.2023"_s << QDate();
        QTest::newRow("tr 31 February") << u"tr"_s << u"31.02.2024"_s << QDate();
        QTest::newRow("tr month 13") << u"tr"_s << u"01.13.2024"_s << QDate();
        QTest::newRow("tr blank mask") << u"tr"_s << u"  .  .    "_s << QDate();
        QTest::newRow("tr blank mask shown") << u"tr"_s << u"__.__.____"_s << QDate();
        QTest::newRow("tr other separator") << u"tr"_s << u"21/12/2026"_s << QDate();
        QTest::newRow("tr two-digit year") << u"tr"_s << u"21.12.26"_s << QDate();
        QTest::newRow("tr garbage") << u"tr"_s << u"yarın"_s << QDate();
        QTest::newRow("tr signed part") << u"tr"_s << u"+1.12.2026"_s << QDate();
        QTest::newRow("en") << u"en"_s << u"12/21/2026"_s << QDate(2026, 12, 21);
        // Day and month are not swapped to rescue a date: 21 is no month, so the text is refused.
        QTest::newRow("en day first") << u"en"_s << u"21/12/2026"_s << QDate();
        QTest::newRow("en 31 February") << u"en"_s << u"02/31/2024"_s << QDate();
    }
    void parseDate()
    {
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QFETCH(QDate, date);
        QCOMPARE(Format::parseDate(text, localeNamed(locale)), date);
    }
};

// These tests need no widgets, so a QCoreApplication is enough and they run without a display.
QTEST_GUILESS_MAIN(TestWords)
#include "test_words.moc"
