#pragma once

#include <QString>
#include <QStringView>

/// Turkish tax numbers: the 10-digit VKN of a company and the 11-digit TCKN of a person, with
/// their check digits. A tax number is stored as a number (`Vno`), which loses the leading
/// zeros of a VKN: its text is padded to 10 digits again.
namespace TaxNumber {

enum class Kind { None, Vkn, Tckn };

/// True when the 10 digits pass the VKN check digit.
bool validVkn(QStringView digits);
/// True when the 11 digits pass the two TCKN check digits (the first digit is never 0).
bool validTckn(QStringView digits);
/// VKN for 10 valid digits, TCKN for 11, None otherwise.
Kind kindOf(QStringView digits);

/// The number as the user typed it: a blank stays blank, fewer than 10 digits get the leading
/// zeros of a VKN back ("2469136" gives "0002469136"), 11 digits stay as they are. A stored
/// number that is no whole number of up to 11 digits gives its digits unpadded.
QString text(double stored);

/// What typing a tax number is refused with: "Vergi numarası geçersiz (kontrol hanesi).";
/// empty when the text is blank or a valid VKN or TCKN (up to 10 digits read as a VKN with its
/// leading zeros, blanks around it ignored).
QString typedTextError(const QString& text);
QString invalidMessage();

} // namespace TaxNumber
