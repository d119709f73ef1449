// A workstation entering a new invoice, in a process of its own, for the server tests:
//
//   pg_invoicestation DIR CODE   takes the next number with "Yeni İşlem", stores one line of
//                                stock code CODE, says "ready", waits for a line on its input,
//                                saves with F2 and says the number the invoice was stored under

#include "controls/dialogs.h"
#include "controls/forms.h"
#include "data/datastore.h"
#include "data/table.h"
#include "invoices/carihar.h"
#include "invoices/faturaislem.h"

#include <QApplication>

#include <cstdio>
#include <iostream>
#include <string>

using namespace Qt::StringLiterals;

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    DataStore::setConfiguredServers(true);
    RecordingDialogs dialogs;
    Dialogs::install(&dialogs);
    int code = 0;
    try {
        Forms forms(args[1]);
        TCariHareket1& reg = *forms.CariHareket1;
        reg.appendNewInvoice();
        reg.Table2->Append();
        reg.Table2->FieldByName(u"Skodu"_s)->setAsString(args[2]);
        reg.Table2->FieldByName(u"Miktar"_s)->setAsFloat(1);
        reg.Table2->FieldByName(u"BToplam"_s)->setAsFloat(10);
        reg.Table2->Post();
        std::puts("ready");
        std::fflush(stdout);
        std::string go;
        std::getline(std::cin, go);
        forms.FaturaIslem1->ToolButton2Click();
        std::printf("%g\n", reg.Table1->FieldByName(u"FisNo"_s)->AsFloat());
    } catch (const std::exception& e) {
        std::printf("%s\n", e.what());
        code = 1;
    }
    for (const RecordingDialogs::Call& c : dialogs.calls) {
        if (c.kind == u"error"_s) {
            std::printf("error: %s\n", qPrintable(c.text));
            code = 1;
        }
    }
    Dialogs::install(nullptr);
    return code;
}
