#pragma once

#include <QString>
#include <QStringList>

class Forms;

/// The pictures of the user guide, taken of the program's real windows over the data `forms`
/// has open: one PNG per window into `folder`, named as the guide's pages refer to them.
/// Returns the files made.
QStringList takeGuidePictures(Forms& forms, const QString& folder);

/// The names of the pictures takeGuidePictures() makes ("ana-pencere.png", ...).
QStringList guidePictureNames();
