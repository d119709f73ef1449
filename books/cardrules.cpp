#include "books/cardrules.h"

#include "data/table.h"

using namespace Qt::StringLiterals;

namespace CardRules {

void checkCode(Table& cards, const QString& titleField)
{
    const QString code = cards.FieldByName(u"Kod"_s)->AsString();
    if (code.trimmed().isEmpty())
        throw CardCodeError(u"Kod boş olamaz."_s);
    // The other cards as stored, seen through a cursor of their own: the card's own cursor
    // is in edit and keeps its filter.
    Table stored;
    stored.setDatabaseName(cards.DatabaseName());
    stored.setTableName(cards.TableName());
    stored.Open();
    const bool isNew = cards.state() == Table::dsInsert;
    const QVariant id = cards.FieldByName(u"Id"_s)->Value();
    if (!isNew && stored.Locate(u"Id"_s, id) && stored.FieldByName(u"Kod"_s)->AsString() == code)
        return; // the code is the one the card has had
    if (!stored.Locate(u"Kod"_s, code))
        return;
    if (!isNew && stored.FieldByName(u"Id"_s)->Value() == id)
        return;
    QString other = stored.FieldByName(titleField)->AsString().trimmed();
    if (other.isEmpty())
        other = code;
    throw CardCodeError(u"Bu kod başka bir kartta var: "_s + other);
}

} // namespace CardRules
