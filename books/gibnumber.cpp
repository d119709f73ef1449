/*
 * Builds, checks and hands out invoice numbers made of a prefix, a year and a running number. The
 * text functions hold no state; the last number given lives in the table passed to take, which
 * reads it, adds one, stores it and formats the result with make. The caller must already have a
 * transaction open, as the numbering lock and the stored row are meant to last until it ends.
 */
#include "books/gibnumber.h"

#include "data/datastore.h"
#include "data/errors.h"
#include "data/table.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace GibNumber {

// Pads but never cuts or checks, so callers keep the year to four digits and the sequence to nine.
QString make(const QString& prefix, int year, qint64 sequence)
{
    return prefix + QString::number(year).rightJustified(4, u'0') +
           QString::number(sequence).rightJustified(9, u'0');
}

bool isValid(const QString& number)
{
    // Only years 2000 to 2099 pass, and lower case letters do not.
    static const QRegularExpression form(u"^[A-Z0-9]{3}20[0-9]{2}[0-9]{9}$"_s);
    return form.match(number).hasMatch();
}

bool isValidPrefix(const QString& prefix)
{
    static const QRegularExpression form(u"^[A-Z0-9]{3}$"_s);
    return form.match(prefix).hasMatch();
}

int yearOf(const QString& number)
{
    // The year sits after the three prefix characters: "VLT2027000000001" gives 2027.
    return isValid(number) ? number.mid(3, 4).toInt() : 0;
}

QString take(Table& numbers, const QString& prefix, int year)
{
    if (!isValidPrefix(prefix))
        throw VeltraError(
            u"GİB numarasının ön eki üç büyük harf ya da rakam olmalı: '%1'"_s.arg(prefix));
    // Under the numbering lock the series holds the last number anybody gave (other
    // workstations on a server), and nobody gives the next before the caller's transaction ends.
    if (const std::shared_ptr<DataStore> store = DataStore::of(&numbers))
        store->lockNumbering();
    // Refreshed after the lock is held, since rows read earlier might miss a number another
    // workstation has just stored.
    numbers.Refresh();
    Field* onek = numbers.FieldByName(u"Onek"_s);
    Field* yil = numbers.FieldByName(u"Yil"_s);
    Field* son = numbers.FieldByName(u"Son"_s);
    bool found = false;
    for (numbers.First(); !numbers.Eof(); numbers.Next()) {
        if (onek->AsString() == prefix && yil->AsFloat() == year) {
            found = true;
            break;
        }
    }
    // A series without a row starts at 1; a stored Son of 41 gives 42.
    qint64 next = 1;
    if (found) {
        next = qint64(son->AsFloat()) + 1;
        numbers.Edit();
    } else {
        numbers.Append();
        onek->setAsString(prefix);
        yil->setAsFloat(year);
    }
    // A tenth digit would break the fixed length that isValid expects. The throw comes before
    // Post, so the stored Son stays as it was.
    if (next > 999999999)
        throw VeltraError(u"%1 ön ekinin %2 yılı numaraları bitti"_s.arg(prefix).arg(year));
    son->setAsFloat(double(next));
    numbers.Post();
    return make(prefix, year, next);
}

QString fileName(const QString& number)
{
    if (!isValid(number))
        throw VeltraError(u"'%1' bir GİB fatura numarası değil"_s.arg(number));
    return number + u".xml"_s;
}

} // namespace GibNumber
