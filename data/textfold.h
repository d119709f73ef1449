#pragma once

#include <QByteArray>
#include <QString>

/// Letter-case folding with the Turkish rules, for the searches that ignore letter case: the
/// ASCII letters to their lower case with I -> ı, and İ -> i, Ç -> ç, Ğ -> ğ, Ö -> ö, Ş -> ş,
/// Ü -> ü. Every other character stays as it is written.
///
/// The table files keep their folded search keys with SQLite's own functions (see
/// StoreKeys::foldSql), so that any program writing a file writes the keys this folding gives:
/// the folding is exactly what those functions do to the UTF-8 bytes, invalid ones included.
namespace TextFold {

char32_t foldChar(char32_t c);
QString fold(const QString& text);

/// Compares UTF-8 text with a UTF-8 pattern: the whole text (or, with `prefix`, its beginning)
/// must equal the pattern. With `caseInsensitive` the text is folded on the fly and the pattern
/// must be folded already.
bool matches(const char* text, int textBytes, const char* pattern, int patternBytes, bool prefix,
             bool caseInsensitive);

/// UTF-8 text folded as matches() folds it: matches(text, p, prefix, true) holds exactly when
/// foldUtf8(text) begins with (equals) p.
QByteArray foldUtf8(const char* text, int bytes);

} // namespace TextFold
