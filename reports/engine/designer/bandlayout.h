#pragma once

#include "reports/engine/template.h"

#include <QList>
#include <QRectF>
#include <QString>

/// Where a band sits on the designer's page, in millimetres from the sheet's top left corner.
struct BandPlace
{
    int bandId = 0;
    BandKind kind = BandKind::MasterData;
    QRectF rect;
};

/// The bands in the order they print (by kind, list order within a kind), stacked from the top
/// margin over the printable width; page footers sit at the bottom margin as they print, unless
/// the bands above reach past it.
QList<BandPlace> layoutBands(const ReportTemplate& templ);

/// The band whose strip holds the page point's height (any x); 0 when none.
int bandAt(const QList<BandPlace>& places, double pageY);
/// The place of a band; an empty rect when it is not laid out.
QRectF bandRect(const QList<BandPlace>& places, int bandId);

/// An object's box on the page (a line: from its start to its end, normalised).
QRectF objectPageRect(const QList<BandPlace>& places, int bandId, const ReportObject& object);

/// The band kind as the designer names it ("Ana Veri").
QString bandCaption(BandKind kind);
/// Kinds a template holds at most once.
bool bandKindIsSingle(BandKind kind);
/// Data bands carry a dataset and a record range.
bool bandKindHasData(BandKind kind);

/// The stem of new objects' names ("Memo" for texts, "Line", ...).
QString objectNameStem(ObjectKind kind);
/// A name of `stem` plus the lowest number above every number the template uses with that
/// stem ("Memo7"); band names and object names share the counting.
QString uniqueName(const ReportTemplate& templ, const QString& stem);

/// Geometry kept within what template files accept, rounded to a hundredth of a millimetre so
/// that mouse work leaves no floating point dust in the files. Texts, rectangles and pictures
/// keep a size of at least minObjectSize.
void tidyGeometry(ReportObject& object);
constexpr double minObjectSize = 0.5;
/// The longest length the designer lets a band, object or page reach.
constexpr double maxDesignLength = 5000;
/// Rounded to a hundredth of a millimetre.
double roundMm(double mm);
