#pragma once

#include <QString>

/// Writes an amount given as "####0.00" text ("1234.50", any separator character) in Turkish
/// words, lira and kuruş: "BinİkiYüzOtuzDört Lira Elli Krş.". A negative amount is preceded by
/// "Eksi". Raises ConvertError: "Tutar geçersiz" for a text that is no number ("NAN", letters,
/// no digit), the digit error when the kuruş text is not a whole number, "Tutar çok büyük" when
/// the amount reaches 10^21.
QString YaziyaCevir(const QString& amount);
