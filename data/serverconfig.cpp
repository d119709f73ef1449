#include "data/serverconfig.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <libpq-fe.h>
#include <pg_config.h>
#include <pg_config_manual.h>

#include <algorithm>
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

/// libpq splits words at ASCII blanks only: a no-break space would join a password to the word
/// before it, where every message would show it.
bool hasOtherBlank(const QString& text)
{
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.isSpace() && c.unicode() > 0x7F; });
}

/// A value as a `key=value` word shows it: quoted when it holds blanks, quotes or backslashes.
QString wordValue(const QString& value)
{
    static const QRegularExpression plain(u"^[^\\s'\\\\]+$"_s);
    if (plain.match(value).hasMatch())
        return value;
    QString v = value;
    v.replace(u"\\"_s, u"\\\\"_s).replace(u"'"_s, u"\\'"_s);
    return u'\'' + v + u'\'';
}

/// The settings libpq reads from a connection string, as `key=value` words, its password left
/// out. Only the settings that name where the connection goes are shown.
QString shownWords(const PQconninfoOption* options)
{
    static const char* const shown[] = {"host",    "hostaddr",
                                        "port",    "dbname",
                                        "user",    "sslmode",
                                        "options", "application_name",
                                        "service", "target_session_attrs"};
    QStringList words;
    for (const char* key : shown) {
        const QString v = optionValue(options, key);
        if (!v.isEmpty())
            words << QString::fromLatin1(key) + u'=' + wordValue(v);
    }
    return words.join(u' ');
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
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const QString where = u"%1, satır %2"_s.arg(shown).arg(i + 1);
        const qsizetype eq = line.indexOf(u'=');
        const QString key = line.left(eq).trimmed();
        // The line itself is never repeated: it may be an address with a password. Nor is a
        // "setting" that is no plain word (an address written without "server=").
        static const QRegularExpression word(u"^[A-Za-z_][A-Za-z0-9_]{0,30}$"_s);
        if (eq < 0)
            throw ServerConfigError(u"%1: 'ad=değer' biçiminde değil"_s.arg(where));
        if (key != u"server"_s && !word.match(key).hasMatch())
            throw ServerConfigError(
                u"%1: 'server=' ile başlamıyor (sunucu adresi 'server=ADRES' biçiminde yazılır)"_s
                    .arg(where));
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
    if (hasOtherBlank(uri))
        throw ServerConfigError(
            u"Sunucu adresi okunamadı: adreste bölünmez boşluk gibi bir boşluk karakteri "
            u"var; sözcükleri düz boşlukla ayırın."_s);
    char* error = nullptr;
    Options parsed(PQconninfoParse(uri.toUtf8().constData(), &error), &PQconninfoFree);
    if (!parsed) {
        PQfreemem(error);
        // Neither the text nor libpq's reason is shown: both may quote a password that libpq
        // could not tell from the rest.
        throw ServerConfigError(
            u"Sunucu adresi okunamadı: adres yazımı hatalı. Adres bir postgresql:// adresi ya "
            u"da 'host=… dbname=…' sözcükleri olmalı."_s);
    }
    if (!optionValue(parsed.get(), "password").isEmpty())
        throw ServerConfigError(
            u"Sunucu adresinde parola olamaz (%1): parolayı ~/.pgpass dosyasına ya da PGPASSWORD "
            u"ortam değişkenine yazın."_s.arg(withoutPassword(uri)));
    Options defaults(PQconndefaults(), &PQconninfoFree);
    auto value = [&](const char* keyword) {
        QString v = optionValue(parsed.get(), keyword);
        return v.isEmpty() ? optionValue(defaults.get(), keyword) : v;
    };
    ServerAddress a;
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
    bool timeoutGiven = false;
    a.connectTimeout = optionValue(parsed.get(), "connect_timeout").trimmed().toInt(&timeoutGiven);
    if (!timeoutGiven)
        a.connectTimeout = 0;
    a.user = value("user");
    a.database = value("dbname");
    if (a.database.isEmpty())
        a.database = a.user;
    return a;
}

QString withoutPassword(const QString& uri)
{
    const QString text = uri.trimmed();
    char* error = nullptr;
    Options parsed(PQconninfoParse(text.toUtf8().constData(), &error), &PQconninfoFree);
    PQfreemem(error);
    if (!parsed || hasOtherBlank(text))
        return u"(okunamayan adres)"_s;
    const QString password = optionValue(parsed.get(), "password");
    // What libpq takes for no password holds none: the address shows as it was written.
    if (password.isEmpty())
        return text;
    return shownWords(parsed.get());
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
