/*
 * Works out which PostgreSQL server to use and how to name it in messages. serverFromConfig()
 * takes the address from the settings file of a directory, if one is given there;
 * parseServerAddress() has libpq read an address and fills what it leaves out from libpq's
 * defaults. An address with a password is refused, and parseServerAddress() shows an address in
 * its errors only after withoutPassword(). The functions share no state.
 */
#include "data/serverconfig.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <libpq-fe.h>
#include <pg_config.h>
#include <pg_config_manual.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

using Options = std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)>;

// A null list, an unknown keyword and an option without a value all give an empty string, so
// callers need only test for empty.
QString optionValue(const PQconninfoOption* options, const char* keyword)
{
    for (const PQconninfoOption* o = options; o && o->keyword; ++o) {
        if (qstrcmp(o->keyword, keyword) == 0)
            return o->val ? QString::fromUtf8(o->val) : QString();
    }
    return QString();
}

// Empty parts are kept, so "5433,,5434" stays three entries and the last keeps its place; an empty
// value gives one empty entry.
QStringList commaList(const QString& value)
{
    QStringList out;
    for (const QString& part : value.split(u','))
        out.append(part.trimmed());
    return out;
}

bool isUri(const QString& text)
{
    return text.startsWith(u"postgresql://"_s) || text.startsWith(u"postgres://"_s);
}

/// Takes the `password` word out of a `key=value` connection string, quoted values included.
QString withoutPasswordWord(const QString& text)
{
    // Each pass takes one word together with the space before it, and copies or drops both:
    // "host=db password='a b' user=x" becomes "host=db user=x".
    QString out;
    int i = 0;
    const int n = int(text.size());
    while (i < n) {
        const int start = i;
        while (i < n && text[i].isSpace())
            ++i;
        const int keyStart = i;
        while (i < n && text[i] != u'=' && !text[i].isSpace())
            ++i;
        const QString key = text.mid(keyStart, i - keyStart);
        while (i < n && text[i].isSpace())
            ++i;
        if (i < n && text[i] == u'=') {
            ++i;
            while (i < n && text[i].isSpace())
                ++i;
            if (i < n && text[i] == u'\'') {
                ++i;
                while (i < n && text[i] != u'\'') {
                    // A backslash takes the next character with it, so an escaped quote does not
                    // end the value.
                    if (text[i] == u'\\')
                        ++i;
                    ++i;
                }
                ++i;
            } else {
                while (i < n && !text[i].isSpace()) {
                    if (text[i] == u'\\')
                        ++i;
                    ++i;
                }
            }
        }
        // A missing closing quote or a backslash at the end carries i past the text.
        i = qMin(i, n);
        if (key != u"password"_s)
            out += text.mid(start, i - start);
        if (i == start)
            ++i; // never stuck
    }
    return out.trimmed();
}

} // namespace

QString ServerAddress::hostText() const
{
    return hosts.join(u", "_s);
}

QString ServerAddress::portText() const
{
    return ports.join(u", "_s);
}

QString serverConfigFileName()
{
    return u"veltra.conf"_s;
}

// A missing file and a file without a 'server' line both give nullopt; a file that cannot be
// opened or holds a faulty line throws.
std::optional<QString> serverFromConfig(const QString& dir)
{
    const QString path = QDir(dir).filePath(serverConfigFileName());
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    const QString shown = QDir::toNativeSeparators(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ServerConfigError(u"%1 okunamadı: %2"_s.arg(shown, file.errorString()));
    std::optional<QString> server;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    for (int i = 0; i < lines.size(); ++i) {
        // Trimming also removes the carriage return of a Windows line end.
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const QString where = u"%1, satır %2"_s.arg(shown).arg(i + 1);
        // Only the first '=' divides the line, so "server = host=db port=5433" has the value
        // "host=db port=5433".
        const qsizetype eq = line.indexOf(u'=');
        const QString key = line.left(eq).trimmed();
        // The line itself is never repeated: it may be an address with a password.
        if (eq < 0)
            throw ServerConfigError(u"%1: 'ad=değer' biçiminde değil"_s.arg(where));
        if (key != u"server"_s)
            throw ServerConfigError(u"%1: bilinmeyen ayar '%2'"_s.arg(where, key));
        if (server)
            throw ServerConfigError(u"%1: 'server' ikinci kez verilmiş"_s.arg(where));
        const QString value = line.mid(eq + 1).trimmed();
        if (value.isEmpty())
            throw ServerConfigError(u"%1: 'server' boş"_s.arg(where));
        server = value;
    }
    return server;
}

ServerAddress parseServerAddress(const QString& uri)
{
    char* error = nullptr;
    Options parsed(PQconninfoParse(uri.toUtf8().constData(), &error), &PQconninfoFree);
    if (!parsed) {
        // libpq leaves the error null when it ran out of memory.
        QString reason = error ? QString::fromUtf8(error).trimmed() : u"bellek yetersiz"_s;
        PQfreemem(error);
        // libpq quotes the text it could not read, which may hold a password.
        const QString shown = withoutPassword(uri);
        // A difference means that a password was taken out, so libpq's own words are replaced by a
        // general reason.
        if (shown != uri.trimmed())
            reason = u"adres yazımı hatalı"_s;
        throw ServerConfigError(u"Sunucu adresi okunamadı (%1): %2"_s.arg(shown, reason));
    }
    if (!optionValue(parsed.get(), "password").isEmpty())
        throw ServerConfigError(
            u"Sunucu adresinde parola olamaz (%1): parolayı ~/.pgpass dosyasına ya da PGPASSWORD "
            u"ortam değişkenine yazın."_s.arg(withoutPassword(uri)));
    Options defaults(PQconndefaults(), &PQconninfoFree);
    // The address goes before the defaults, which libpq takes from its environment variables, such
    // as PGPORT, among other sources.
    auto value = [&](const char* keyword) {
        QString v = optionValue(parsed.get(), keyword);
        return v.isEmpty() ? optionValue(defaults.get(), keyword) : v;
    };
    ServerAddress a;
    // Does not use value("host"), because a host from the environment would then win over a
    // hostaddr in the address itself. The local socket directory is the last resort.
    QString host = optionValue(parsed.get(), "host");
    if (host.isEmpty())
        host = optionValue(parsed.get(), "hostaddr");
    if (host.isEmpty())
        host = optionValue(defaults.get(), "host");
    if (host.isEmpty())
        host = optionValue(defaults.get(), "hostaddr");
    if (host.isEmpty())
        host = QString::fromUtf8(DEFAULT_PGSOCKET_DIR);
    a.hosts = commaList(host);
    QString port = value("port");
    if (port.isEmpty())
        port = QString::fromUtf8(DEF_PGPORT_STR);
    a.ports = commaList(port);
    // libpq gives every host the one port when only one is named.
    while (a.ports.size() == 1 && a.hosts.size() > 1 && a.ports.size() < a.hosts.size())
        a.ports.append(a.ports.first());
    for (QString& p : a.ports) {
        if (p.isEmpty())
            p = QString::fromUtf8(DEF_PGPORT_STR);
    }
    a.user = value("user");
    a.database = value("dbname");
    // libpq does the same: without a name, the database is the one called like the user.
    if (a.database.isEmpty())
        a.database = a.user;
    return a;
}

// Takes a password out of both places a URI can hold one: "u:p@h:5433" becomes "u@h:5433", and
// "?password=p&sslmode=require" becomes "?sslmode=require". Text that is not a URI is handled as
// key=value words.
QString withoutPassword(const QString& uri)
{
    const QString text = uri.trimmed();
    if (!isUri(text))
        return withoutPasswordWord(text);
    const qsizetype scheme = text.indexOf(u"://"_s) + 3;
    qsizetype authorityEnd = text.indexOf(QRegularExpression(u"[/?]"_s), scheme);
    if (authorityEnd < 0)
        authorityEnd = text.size();
    QString authority = text.mid(scheme, authorityEnd - scheme);
    const qsizetype at = authority.lastIndexOf(u'@');
    if (at >= 0) {
        // Without an '@' the colon stands before a port and is left alone.
        const qsizetype colon = authority.indexOf(u':');
        if (colon >= 0 && colon < at)
            authority.remove(colon, at - colon);
    }
    QString rest = text.mid(authorityEnd);
    const qsizetype q = rest.indexOf(u'?');
    if (q >= 0) {
        QStringList kept;
        for (const QString& pair : rest.mid(q + 1).split(u'&', Qt::SkipEmptyParts)) {
            if (pair.section(u'=', 0, 0) != u"password"_s)
                kept.append(pair);
        }
        // The question mark goes too when no option is left.
        rest = rest.left(q) + (kept.isEmpty() ? QString() : u'?' + kept.join(u'&'));
    }
    return text.left(scheme) + authority + rest;
}

QString unreachableMessage(const ServerAddress& address, const QString& reason)
{
    // Passing the three texts to one arg() call fills them in a single pass, so a "%2" inside a
    // host name is not replaced.
    QString m =
        u"Veritabanı sunucusuna bağlanılamadı (sunucu: %1, port: %2, veritabanı: %3)."_s.arg(
            address.hostText(), address.portText(), address.database);
    if (!reason.trimmed().isEmpty())
        m += u'\n' + reason.trimmed();
    return m;
}
