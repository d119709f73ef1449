// The manual pages against the programs' own usage texts: every command and option the
// programs know is described.

#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Both output streams are joined, so it does not matter where a usage text is printed. A program
// that fails to start or runs past 30 seconds gives a null string, which the callers' checks then
// reject.
QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

/// The page as text to search: the escapes of roff taken out.
QString manual(const QString& name)
{
    QFile f(QStringLiteral(VELTRA_DIST) + u'/' + name);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(f.readAll());
    // Roff may write an option as \fB\-\-data\fR; after both replacements the page holds plain
    // --data, as the usage text does.
    text.replace(u"\\-"_s, u"-"_s);
    static const QRegularExpression fonts(u"\\\\f[BIRP]"_s);
    text.remove(fonts);
    return text;
}

QSet<QString> optionsIn(const QString& usage)
{
    QSet<QString> out;
    // The lookbehind keeps a match from starting inside a word or a longer run of dashes.
    // "--server=x" yields "--server", and repeats collapse in the set.
    static const QRegularExpression option(u"(?<![\\w-])--[a-z][a-z-]*"_s);
    for (auto it = option.globalMatch(usage); it.hasNext();)
        out.insert(it.next().captured());
    return out;
}

} // namespace

// The check runs one way: what the programs print must be in the pages, but a page may say more.
class TestManual : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theProgramsOptions()
    {
        const QString usage = run(QStringLiteral(VELTRA_APP), {u"--help"_s});
        QVERIFY2(usage.startsWith(u"Usage: veltra"_s), qPrintable(usage));
        QVERIFY(run(QStringLiteral(VELTRA_APP), {u"--version"_s}).startsWith(u"Veltra 1."_s));
        const QString page = manual(u"veltra.1"_s);
        QVERIFY(!page.isEmpty());
        for (const QString& option : optionsIn(usage))
            QVERIFY2(page.contains(option), qPrintable(option));
        QVERIFY(page.contains(u"veltra.conf"_s));
    }

    void everyCommandOfTheCompanion()
    {
        const QString usage = run(QStringLiteral(VELTRA_DB), {u"--help"_s});
        const QString page = manual(u"veltra-db.1"_s);
        QVERIFY(!page.isEmpty());
        QVERIFY(page.contains(u"veltra.conf"_s));
        // "  init DIR       make ..." lines name the commands.
        static const QRegularExpression command(u"^  ([a-z]+) "_s,
                                                QRegularExpression::MultilineOption);
        QSet<QString> commands;
        // Exactly two spaces, lower-case letters and a space are needed, so "  init DIR" gives
        // "init" while deeper indented continuation lines give nothing.
        for (auto it = command.globalMatch(usage); it.hasNext();)
            commands.insert(it.next().captured(1));
        // Guards the loop below, which would pass without checking anything if the layout of the
        // help changed and no command matched.
        QVERIFY2(commands.size() >= 12, qPrintable(usage));
        for (const QString& name : commands) {
            // Each command has its own entry, and every option its help names is described.
            const QRegularExpression entry(u"^\\.BI? \"?"_s + name + u"\\b"_s,
                                           QRegularExpression::MultilineOption);
            // An entry is a line such as ".B init" or ".BI \"init \"; the word boundary stops a
            // longer name with the same beginning from counting.
            QVERIFY2(entry.match(page).hasMatch(), qPrintable(name));
            QStringList args{name, u"--help"_s};
            if (name == u"pull"_s)
                args = QStringList{name, u"--server"_s, u"x"_s, u"x"_s, u"--help"_s};
            const QString help = run(QStringLiteral(VELTRA_DB), args);
            QVERIFY2(help.startsWith(u"Usage: veltra-db "_s + name), qPrintable(help));
            for (const QString& option : optionsIn(help))
                QVERIFY2(page.contains(option), qPrintable(name + u' ' + option));
        }
    }
};

QTEST_GUILESS_MAIN(TestManual)
#include "test_manual.moc"
