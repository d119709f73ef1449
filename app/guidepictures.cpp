/*
 * Takes PNG pictures of the program's windows for the user guide. The windows that Forms owns are
 * listed in pictures() with their file names and an optional preparing step; three more windows
 * are built for the occasion in takeGuidePictures(). The names of those three stand both there and
 * in guidePictureNames(), and the two places must agree.
 */
#include "app/guidepictures.h"

#include "app/backupswindow.h"
#include "app/menuler.h"
#include "cards/birims.h"
#include "cards/carikart.h"
#include "cards/importwizard.h"
#include "cards/stokkart.h"
#include "controls/forms.h"
#include "invoices/carihar.h"
#include "invoices/faturaislem.h"
#include "reports/ayar4.h"
#include "reports/engine/designer/designerwindow.h"
#include "reports/engine/report.h"
#include "reports/raporform.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

struct Picture
{
    QString name;
    std::function<QWidget*(Forms&)> window; ///< shown for the picture (and hidden after)
    // Left empty when the window needs no preparing; takeGuidePictures() tests it before calling.
    std::function<void(Forms&)> before;     ///< readies the window (moves a cursor)
};

const QList<Picture>& pictures()
{
    // Built at the first call and kept. The functions receive Forms as an argument, so the list
    // holds no pointer into one particular set of windows. For fatura-girisi.png the cursor moved
    // is that of CariHareket1, not one of the pictured window.
    static const QList<Picture> all = {
        {u"ana-pencere.png"_s, [](Forms& f) -> QWidget* { return f.Menuler1; }, {}},
        {u"firma-bilgileri.png"_s, [](Forms& f) -> QWidget* { return f.BilgiForm4; }, {}},
        {u"cari-kartlar.png"_s, [](Forms& f) -> QWidget* { return f.CariKart1; },
         [](Forms& f) { f.CariKart1->Table1->First(); }},
        {u"stok-kartlar.png"_s, [](Forms& f) -> QWidget* { return f.StokKart1; },
         [](Forms& f) { f.StokKart1->Table1->First(); }},
        {u"birimler.png"_s, [](Forms& f) -> QWidget* { return f.BirimForm1; }, {}},
        {u"faturalar.png"_s, [](Forms& f) -> QWidget* { return f.CariHareket1; },
         [](Forms& f) { f.CariHareket1->Table1->Last(); }},
        {u"fatura-girisi.png"_s, [](Forms& f) -> QWidget* { return f.FaturaIslem1; },
         [](Forms& f) { f.CariHareket1->Table1->Last(); }},
        {u"tahsilat.png"_s, [](Forms& f) -> QWidget* { return f.RaporForm1; }, {}},
    };
    return all;
}

void settle()
{
    // Handling events can post new ones, such as layout and paint requests, so one round may not
    // be enough before a grab.
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

// Leaves the window hidden whether or not the file could be written, and even if it was visible
// before.
bool save(QWidget* w, const QString& path)
{
    w->show();
    settle();
    const bool ok = w->grab().save(path, "PNG");
    w->hide();
    settle();
    return ok;
}

} // namespace

QStringList guidePictureNames()
{
    QStringList names;
    for (const Picture& p : pictures())
        names << p.name;
    return names << u"yedekler.png"_s << u"ice-aktarma.png"_s << u"tasarim.png"_s;
}

QStringList takeGuidePictures(Forms& forms, const QString& folder)
{
    QDir().mkpath(folder);
    QStringList made;
    auto take = [&](QWidget* w, const QString& name) {
        const QString path = QDir(folder).filePath(name);
        // A picture that cannot be written is left out of the result, and the rest are still
        // taken.
        if (save(w, path))
            made << path;
    };
    for (const Picture& p : pictures()) {
        if (p.before)
            p.before(forms);
        take(p.window(forms), p.name);
    }
    {
        // The enclosing block destroys each temporary window before the next one is built.
        BackupsWindow window(forms,
                             forms.dataDir().isEmpty() ? QDir::currentPath() : forms.dataDir());
        take(&window, u"yedekler.png"_s);
    }
    {
        ImportWizard window(CardImport::Kind::Customers, forms.CariKart1->Table1,
                            forms.StokKart1->Table1, forms.BirimForm1->Table1);
        take(&window, u"ice-aktarma.png"_s);
    }
    {
        TfrReport* report = forms.CariHareket1->frReport1;
        // The layout is loaded before the designer is built, since the designer works on this same
        // report object.
        report->LoadFromFile(u"Rapor.frf"_s);
        TfrDesignerForm window(*report);
        window.resize(1000, 700);
        take(&window, u"tasarim.png"_s);
    }
    return made;
}
