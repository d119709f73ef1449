#pragma once

#include <QByteArray>
#include <QString>

/// Letter-case folding with the Turkish rules: I -> ı, İ -> i, and the other letters by their
/// Unicode lower case (Ç -> ç, Ğ -> ğ, Ö -> ö, Ş -> ş, Ü -> ü).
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
