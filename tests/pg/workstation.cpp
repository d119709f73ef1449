// A second workstation for the server tests, in a process of its own: it runs one command on
// the data directory DIR (whose veltra.conf names the server) and says what came of it.
//
//   pg_workstation DIR edit CODE NAME   stores NAME as the customer's name
//   pg_workstation DIR delete CODE      deletes the customer
//   pg_workstation DIR hold FISNO       stores an invoice and its line in one transaction,
//                                       says "posted" and waits, uncommitted, to be killed
//   pg_workstation DIR gib PREFIX YEAR  takes the next GİB number of the series in a
//                                       transaction, says it and commits at a line on its input

#include "books/gibnumber.h"
#include "data/datastore.h"
#include "data/errors.h"
#include "data/table.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <iostream>
#include <string>

using namespace Qt::StringLiterals;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    DataStore::setConfiguredServers(true);
    const QString dir = args[1];
    const QString command = args[2];
    try {
        if (command == u"edit"_s || command == u"delete"_s) {
            Table customers;
            customers.setDatabaseName(dir);
            customers.setTableName(u"CariKart.db"_s);
            customers.Open();
            if (!customers.Locate(u"Kod"_s, args[3]))
                throw EngineError(u"no customer "_s + args[3]);
            if (command == u"delete"_s) {
                customers.Delete();
            } else {
                customers.Edit();
                customers.FieldByName(u"Unvan"_s)->setAsString(args.value(4));
                customers.Post();
            }
            std::puts("ok");
            return 0;
        }
        if (command == u"gib"_s) {
            Table numbers;
            numbers.setDatabaseName(dir);
            numbers.setTableName(u"GibNumara"_s);
            numbers.Open();
            Transaction transaction(numbers);
            const QString number = GibNumber::take(numbers, args[3], args.value(4).toInt());
            std::printf("%s\n", qPrintable(number));
            std::fflush(stdout);
            std::string line;
            std::getline(std::cin, line);
            transaction.commit();
            return 0;
        }
        if (command == u"hold"_s) {
            Table invoices, lines;
            for (auto [t, name] :
                 {std::pair{&invoices, u"Fatura.db"_s}, {&lines, u"Kalems.db"_s}}) {
                t->setDatabaseName(dir);
                t->setTableName(name);
                t->Open();
            }
            Transaction transaction(invoices);
            invoices.Append();
            invoices.FieldByName(u"FisNo"_s)->setAsFloat(args[3].toDouble());
            invoices.Post();
            lines.Append();
            lines.FieldByName(u"FisNo"_s)->setAsFloat(args[3].toDouble());
            lines.Post();
            std::puts("posted");
            std::fflush(stdout);
            for (;;)
                QThread::sleep(1);
        }
    } catch (const std::exception& e) {
        std::printf("%s\n", e.what());
        return 1;
    }
    return 2;
}
