/*
 * Edits a report template as a series of undoable steps. A command copies m_templ, changes the
 * copy and pushes a Snapshot holding the template and the selection before and after. Pushing runs
 * Snapshot::redo at once, and that calls restore, which puts the new template in place, emits
 * changed and then sets the selection. The free functions at the top work out a changed template
 * without touching a document, so a result can be shown or handed to commit. Copied objects travel
 * as the JSON of a small template, through the clipboard and g_copied.
 */
#include "reports/engine/designer/designerdocument.h"

#include "reports/engine/report.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSet>
#include <QUndoCommand>
#include <QUndoStack>

#include <algorithm>

using namespace Qt::StringLiterals;

// The extern declaration in the header gives this const external linkage; without it the name
// would be local to this file.
const QString designerObjectsMime = u"application/x-veltra-report-objects"_s;

namespace {

// What was copied last, for when the system clipboard cannot hold our format.
QByteArray g_copied;

// Searches every band for the id and returns a null rectangle when no object has it. The places
// must have been laid out from the same template.
QRectF pageRectOf(const QList<BandPlace>& places, const ReportTemplate& t, int id)
{
    for (const ReportBand& b : t.bands) {
        for (const ReportObject& o : b.objects) {
            if (o.id == id)
                return objectPageRect(places, b.id, o);
        }
    }
    return QRectF();
}

// Run after each geometry or property change, before the result is compared with m_templ. A change
// that is rounded or clamped back to the old values therefore leaves an equal template and makes
// no undo step.
void tidyObject(ReportObject& o)
{
    tidyGeometry(o);
    o.font.pointSize = std::clamp(o.font.pointSize, 1.0, 400.0);
    // Rounded first and clamped second, so the result cannot leave the range: 60 becomes 50 and -1
    // becomes 0.
    o.frameWidth = std::clamp(roundMm(o.frameWidth), 0.0, 50.0);
}

} // namespace

// Sizes are in millimetres. A line starts with no height, which makes it horizontal.
QSizeF defaultObjectSize(ObjectKind kind)
{
    switch (kind) {
    case ObjectKind::Text:
        return QSizeF(30, 5);
    case ObjectKind::Line:
        return QSizeF(30, 0);
    case ObjectKind::Rectangle:
        return QSizeF(30, 10);
    case ObjectKind::Picture:
        return QSizeF(20, 20);
    }
    // Reached only for a value that is none of the enumerators.
    return QSizeF(30, 5);
}

ReportTemplate movedObjects(const ReportTemplate& templ, const QList<int>& ids, double dx,
                            double dy)
{
    ReportTemplate t = templ;
    // Laid out once from the template as it came in, so each object is judged against the same
    // band positions however many have already changed bands.
    const QList<BandPlace> places = layoutBands(templ);
    for (int id : ids) {
        ReportBand* from = t.bandOf(id);
        if (!from)
            continue;
        const qsizetype index = std::find_if(from->objects.begin(), from->objects.end(),
                                             [&](const ReportObject& o) { return o.id == id; }) -
                                from->objects.begin();
        ReportObject o = from->objects.at(index);
        const QRectF fromBand = bandRect(places, from->id);
        const QRectF box = objectPageRect(places, from->id, o).translated(dx, dy);
        // The top edge alone decides the band; an object whose lower part hangs into the next band
        // stays where it is.
        const int toId = bandAt(places, box.top());
        o.x += dx;
        o.y += dy;
        // With no band under the new top edge (0) the object keeps its band and simply takes the
        // new offset.
        if (toId != 0 && toId != from->id) {
            const QRectF toBand = bandRect(places, toId);
            // Positions are relative to the band, so the difference between the two band origins
            // keeps the object where it was dropped. With band tops at 20 and 50, an object at y
            // 25 moved down by 10 has its top at 55 on the page; its y becomes 35 + 20 - 50 = 5 in
            // the new band.
            o.x += fromBand.left() - toBand.left();
            o.y += fromBand.top() - toBand.top();
            tidyObject(o);
            from->objects.removeAt(index);
            // toId comes from the layout of the same template, so the band is expected to be there
            // and the result is not checked.
            t.band(toId)->objects.append(o);
        } else {
            tidyObject(o);
            from->objects[index] = o;
        }
    }
    return t;
}

ReportTemplate withObjectGeometry(const ReportTemplate& templ, int id, double x, double y,
                                  double width, double height)
{
    ReportTemplate t = templ;
    // An unknown id gives back an unchanged copy.
    if (ReportObject* o = t.object(id)) {
        o->x = x;
        o->y = y;
        o->width = width;
        o->height = height;
        tidyObject(*o);
    }
    return t;
}

ReportTemplate withBandHeight(const ReportTemplate& templ, int bandId, double height)
{
    ReportTemplate t = templ;
    // Clamped before rounding; an unknown band gives back an unchanged copy.
    if (ReportBand* b = t.band(bandId))
        b->height = roundMm(std::clamp(height, 0.0, maxDesignLength));
    return t;
}

// --- undo ----------------------------------------------------------------------------------

/// One undo step: the template and the selection before and after.
class DesignerDocument::Snapshot final : public QUndoCommand
{
public:
    // Reads the state before the step straight from the document, so it must be built while
    // m_templ and the selection are still the old ones. Callers change a copy and never m_templ
    // itself.
    Snapshot(DesignerDocument* doc, const QString& label, ReportTemplate after,
             QList<int> selection, int selectedBand, int mergeKey)
        : QUndoCommand(label)
        , m_doc(doc)
        , m_before(doc->m_templ)
        , m_after(std::move(after))
        , m_objectsBefore(doc->m_selectedObjects)
        , m_bandBefore(doc->m_selectedBand)
        , m_objectsAfter(std::move(selection))
        , m_bandAfter(selectedBand)
        , m_key(mergeKey)
    {}
    void redo() override { m_doc->restore(m_after, m_objectsAfter, m_bandAfter); }
    void undo() override { m_doc->restore(m_before, m_objectsBefore, m_bandBefore); }
    // QUndoStack never tries to merge a command whose id is -1, so key 0 means a step of its own.
    int id() const override { return m_key == 0 ? -1 : m_key; }
    bool mergeWith(const QUndoCommand* other) override
    {
        // The stack calls this only when both ids are equal. The cast relies on no other command
        // class using the same keys on this stack.
        const auto* next = static_cast<const Snapshot*>(other);
        // A selection changed between two steps ends the run: nudging object 5 twice is one step,
        // but selecting 7 and nudging that starts another.
        if (next->m_objectsBefore != m_objectsAfter)
            return false;
        // Only the state after is taken over. The state before stays that of the first step, so
        // one undo goes back to the start of the run.
        m_after = next->m_after;
        m_objectsAfter = next->m_objectsAfter;
        m_bandAfter = next->m_bandAfter;
        return true;
    }

private:
    DesignerDocument* m_doc;
    ReportTemplate m_before;
    ReportTemplate m_after;
    QList<int> m_objectsBefore;
    int m_bandBefore;
    QList<int> m_objectsAfter;
    int m_bandAfter;
    int m_key;
};

// --- the document --------------------------------------------------------------------------

DesignerDocument::DesignerDocument(const ReportTemplate& templ, QObject* parent)
    : QObject(parent)
    , m_templ(templ)
    , m_stack(std::make_unique<QUndoStack>())
{
    // The stack counts as clean at the saved step, so undoing or redoing to that step also reports
    // the document as unmodified.
    connect(m_stack.get(), &QUndoStack::cleanChanged, this,
            [this](bool clean) { Q_EMIT modifiedChanged(!clean); });
}

DesignerDocument::~DesignerDocument()
{
    // The commands reach back into the document, and the stack still signals, while it dies.
    m_stack->blockSignals(true);
    m_stack.reset();
}

QList<BandPlace> DesignerDocument::places() const
{
    return layoutBands(m_templ);
}

bool DesignerDocument::isModified() const
{
    return !m_stack->isClean();
}

void DesignerDocument::setSaved()
{
    // Marks the current step as the saved one. The stack then emits cleanChanged if it was not
    // clean before, which becomes modifiedChanged(false).
    m_stack->setClean();
}

// Both undo and redo end here. The template must be replaced first, because setSelection drops ids
// that m_templ does not have. Slots on changed still see the old selection, which may name objects
// that are gone.
void DesignerDocument::restore(const ReportTemplate& templ, const QList<int>& objects, int band)
{
    m_templ = templ;
    Q_EMIT changed();
    setSelection(objects, band);
}

void DesignerDocument::setSelection(const QList<int>& objects, int band)
{
    // Keeps the given order, since the first object is the anchor for aligning and sizing. Ids
    // that are repeated or not in the template are dropped: {5, 5, 9} without an object 9 becomes
    // {5}.
    QList<int> kept;
    for (int id : objects) {
        if (m_templ.object(id) && !kept.contains(id))
            kept.append(id);
    }
    // Objects win over a band, so the two are never selected together; an unknown band becomes 0.
    const int b = kept.isEmpty() && m_templ.band(band) ? band : 0;
    if (kept == m_selectedObjects && b == m_selectedBand)
        return;
    m_selectedObjects = kept;
    m_selectedBand = b;
    Q_EMIT selectionChanged();
}

void DesignerDocument::selectObjects(const QList<int>& ids)
{
    setSelection(ids, 0);
}

void DesignerDocument::toggleObject(int id)
{
    QList<int> ids = m_selectedObjects;
    // A new object goes to the end, so the anchor stays the same. Taking out the first object
    // makes the next one the anchor.
    if (!ids.removeOne(id))
        ids.append(id);
    setSelection(ids, 0);
}

void DesignerDocument::selectBand(int bandId)
{
    setSelection({}, bandId);
}

void DesignerDocument::selectAll()
{
    QList<int> ids;
    for (const ReportBand& b : m_templ.bands) {
        for (const ReportObject& o : b.objects)
            ids.append(o.id);
    }
    setSelection(ids, 0);
}

void DesignerDocument::clearSelection()
{
    setSelection({}, 0);
}

int DesignerDocument::targetBand() const
{
    if (m_selectedBand)
        return m_selectedBand;
    if (!m_selectedObjects.isEmpty()) {
        // Objects may be selected in several bands; the anchor's band is the one that counts.
        if (const ReportBand* b = m_templ.bandOf(m_selectedObjects.first()))
            return b->id;
    }
    // Takes the first band of the layout rather than the first one stored in the template.
    const QList<BandPlace> places = layoutBands(m_templ);
    return places.isEmpty() ? 0 : places.first().bandId;
}

void DesignerDocument::commit(const QString& label, const ReportTemplate& changed,
                              const QList<int>& selection, int mergeKey)
{
    if (changed == m_templ) {
        // Nothing to undo, but the selection asked for still applies. When it is empty the
        // selected band is kept, whereas a real change through here leaves no band selected.
        setSelection(selection, selection.isEmpty() ? m_selectedBand : 0);
        return;
    }
    // A step that merged into the saved one would hide that the file is now behind.
    const int key = m_stack->isClean() ? 0 : mergeKey;
    // The stack takes ownership and calls redo before push returns, so m_templ already holds the
    // change afterwards.
    m_stack->push(new Snapshot(this, label, changed, selection, 0, key));
}

int DesignerDocument::insertObject(int bandId, ObjectKind kind, const QRectF& inBand,
                                   const QString& text)
{
    ReportTemplate t = m_templ;
    ReportBand* band = t.band(bandId);
    if (!band)
        return 0;
    ReportObject o;
    // The id and the name are worked out on the copy before the object joins it, so neither can
    // collide with the object itself.
    o.id = t.newId();
    o.kind = kind;
    o.name = uniqueName(t, objectNameStem(kind));
    o.x = inBand.x();
    o.y = inBand.y();
    o.width = inBand.width();
    o.height = inBand.height();
    o.text = text;
    // Only a rectangle gets all its frame sides here; the other kinds keep the default of
    // ReportObject.
    if (kind == ObjectKind::Rectangle)
        o.frameSides = FrameAll;
    tidyObject(o);
    band->objects.append(o);
    // Pushed without comparing, since a template with one more object always differs.
    m_stack->push(new Snapshot(this, u"Ekle"_s, t, {o.id}, 0, 0));
    return o.id;
}

int DesignerDocument::addBand(BandKind kind, const QString& dataset)
{
    // Checked before anything is copied, so a refused band leaves no undo step and the selection
    // as it was.
    if (bandKindIsSingle(kind) && m_templ.firstBand(kind))
        return 0;
    ReportTemplate t = m_templ;
    ReportBand b;
    b.id = t.newId();
    b.kind = kind;
    b.name = uniqueName(t, bandKindName(kind));
    // Millimetres: 6 for a band that repeats over data, 12 for the others.
    b.height = bandKindHasData(kind) ? 6 : 12;
    // A dataset passed for a kind without data is ignored.
    if (bandKindHasData(kind))
        b.dataset = dataset;
    t.bands.append(b);
    m_stack->push(new Snapshot(this, u"Bant Ekle"_s, t, {}, b.id, 0));
    return b.id;
}

void DesignerDocument::deleteSelection()
{
    ReportTemplate t = m_templ;
    // Selected objects go first; a band is removed only when no object is selected. Either way
    // nothing is selected afterwards.
    if (!m_selectedObjects.isEmpty()) {
        for (ReportBand& b : t.bands) {
            b.objects.removeIf(
                [&](const ReportObject& o) { return m_selectedObjects.contains(o.id); });
        }
    } else if (m_selectedBand) {
        t.bands.removeIf([&](const ReportBand& b) { return b.id == m_selectedBand; });
    } else {
        return;
    }
    m_stack->push(new Snapshot(this, u"Sil"_s, t, {}, 0, 0));
}

void DesignerDocument::moveSelection(double dx, double dy)
{
    // With no object selected the template comes back equal, so commit makes no step and keeps the
    // selected band. No merge key is given, so each drag is undone by itself.
    commit(u"Taşı"_s, movedObjects(m_templ, m_selectedObjects, dx, dy), m_selectedObjects);
}

void DesignerDocument::nudgeSelection(double dx, double dy, bool resize)
{
    if (m_selectedObjects.isEmpty())
        return;
    if (!resize) {
        // Keys move within the band: an object is only carried into another by the mouse.
        ReportTemplate t = m_templ;
        for (int id : m_selectedObjects) {
            // Not checked for null: setSelection keeps only ids the template has, and restore
            // filters them again whenever the template is replaced.
            ReportObject* o = t.object(id);
            o->x += dx;
            o->y += dy;
            tidyObject(*o);
        }
        // Key 1 joins a run of moves and key 2 below a run of resizes; as they differ, a move
        // followed by a resize gives two steps.
        commit(u"Taşı"_s, t, m_selectedObjects, 1);
        return;
    }
    ReportTemplate t = m_templ;
    for (int id : m_selectedObjects) {
        ReportObject* o = t.object(id);
        o->width += dx;
        o->height += dy;
        tidyObject(*o);
    }
    commit(u"Boyutlandır"_s, t, m_selectedObjects, 2);
}

void DesignerDocument::setBandHeight(int bandId, double height)
{
    if (!m_templ.band(bandId))
        return;
    const ReportTemplate t = withBandHeight(m_templ, bandId, height);
    // Compared after rounding and clamping, so a drag too small to count makes no step. A real
    // change also selects the band in place of any objects.
    if (t == m_templ)
        return;
    m_stack->push(new Snapshot(this, u"Bant Yüksekliği"_s, t, {}, bandId, 0));
}

void DesignerDocument::align(AlignMode mode)
{
    // Centring in the band works on a single object; the other modes need an anchor and at least
    // one more.
    if (m_selectedObjects.isEmpty() ||
        (mode != AlignMode::CentreInBand && m_selectedObjects.size() < 2))
        return;
    // Everything is measured on the page, so objects in different bands can be lined up. The shift
    // found there can be added to band coordinates as it is, because a band's origin does not
    // move.
    const QList<BandPlace> places = layoutBands(m_templ);
    const QRectF anchor = pageRectOf(places, m_templ, m_selectedObjects.first());
    ReportTemplate t = m_templ;
    QList<int> others = m_selectedObjects;
    // The anchor itself stays put, except when centring, where each object goes to the middle of
    // its own band.
    if (mode != AlignMode::CentreInBand)
        others.removeFirst();
    for (int id : others) {
        const QRectF r = pageRectOf(places, m_templ, id);
        double dx = 0;
        double dy = 0;
        switch (mode) {
        case AlignMode::Lefts:
            dx = anchor.left() - r.left();
            break;
        case AlignMode::HorizontalCentres:
            dx = anchor.center().x() - r.center().x();
            break;
        case AlignMode::Rights:
            // With the anchor's right edge at 100 and this one at 85, the object moves by 15 and
            // keeps its width.
            dx = anchor.right() - r.right();
            break;
        case AlignMode::Tops:
            dy = anchor.top() - r.top();
            break;
        case AlignMode::VerticalCentres:
            dy = anchor.center().y() - r.center().y();
            break;
        case AlignMode::Bottoms:
            dy = anchor.bottom() - r.bottom();
            break;
        case AlignMode::CentreInBand: {
            const ReportBand* b = t.bandOf(id);
            // Only dx is set, so the height within the band does not change.
            dx = bandRect(places, b->id).center().x() - r.center().x();
            break;
        }
        }
        // Aligning never carries an object out of its band.
        ReportObject* o = t.object(id);
        o->x += dx;
        o->y += dy;
        tidyObject(*o);
    }
    commit(u"Hizala"_s, t, m_selectedObjects);
}

void DesignerDocument::makeSameSize(SizeMode mode)
{
    if (m_selectedObjects.size() < 2)
        return;
    ReportTemplate t = m_templ;
    const ReportObject anchor = *t.object(m_selectedObjects.first());
    for (int id : m_selectedObjects.mid(1)) {
        ReportObject* o = t.object(id);
        // Each test names the mode that leaves this side alone, so Both passes the two of them.
        if (mode != SizeMode::Height)
            o->width = anchor.width;
        if (mode != SizeMode::Width)
            o->height = anchor.height;
        tidyObject(*o);
    }
    commit(u"Aynı Boyut"_s, t, m_selectedObjects);
}

void DesignerDocument::bringToFront()
{
    ReportTemplate t = m_templ;
    for (ReportBand& b : t.bands) {
        // Later objects are drawn on top. The unselected ones are gathered first and both groups
        // keep their order: with B selected, A B C D becomes A C D B. If the order was already so,
        // commit makes no step.
        std::stable_partition(b.objects.begin(), b.objects.end(), [&](const ReportObject& o) {
            return !m_selectedObjects.contains(o.id);
        });
    }
    commit(u"Öne Getir"_s, t, m_selectedObjects);
}

void DesignerDocument::sendToBack()
{
    ReportTemplate t = m_templ;
    for (ReportBand& b : t.bands) {
        // The test is reversed, so the selected objects come first and are drawn beneath the rest
        // of their band.
        std::stable_partition(b.objects.begin(), b.objects.end(), [&](const ReportObject& o) {
            return m_selectedObjects.contains(o.id);
        });
    }
    commit(u"Arkaya Gönder"_s, t, m_selectedObjects);
}

void DesignerDocument::copy() const
{
    if (m_selectedObjects.isEmpty())
        return;
    // The copies travel as a small template of their own: one band holding them.
    ReportTemplate clip;
    clip.page = m_templ.page;
    ReportBand holder;
    holder.id = 1;
    // Walks the template rather than the selection, so the copies keep their stacking order
    // whatever order they were picked in.
    for (const ReportBand& b : m_templ.bands) {
        for (const ReportObject& o : b.objects) {
            if (m_selectedObjects.contains(o.id))
                holder.objects.append(o);
        }
    }
    clip.bands.append(holder);
    g_copied = clip.toJson();
    auto* mime = new QMimeData;
    mime->setData(designerObjectsMime, g_copied);
    // The clipboard takes ownership of the mime data.
    QGuiApplication::clipboard()->setMimeData(mime);
}

void DesignerDocument::cut()
{
    if (m_selectedObjects.isEmpty())
        return;
    // Must come before the removal, since copy reads the objects from m_templ.
    copy();
    ReportTemplate t = m_templ;
    for (ReportBand& b : t.bands)
        b.objects.removeIf([&](const ReportObject& o) { return m_selectedObjects.contains(o.id); });
    m_stack->push(new Snapshot(this, u"Kes"_s, t, {}, 0, 0));
}

namespace {

QByteArray clipboardObjects()
{
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (mime && mime->hasFormat(designerObjectsMime))
        return mime->data(designerObjectsMime);
    // Also used when the clipboard holds something else, so the last objects copied here can still
    // be pasted.
    return g_copied;
}

} // namespace

bool DesignerDocument::canPaste() const
{
    // The data is not parsed here, so paste may still find nothing it can use.
    return targetBand() != 0 && !clipboardObjects().isEmpty();
}

void DesignerDocument::paste()
{
    const int bandId = targetBand();
    const QByteArray data = clipboardObjects();
    if (bandId == 0 || data.isEmpty())
        return;
    QList<ReportObject> objects;
    try {
        const ReportTemplate clip = ReportTemplate::fromJson(data);
        // Only the objects matter; whatever bands they came in are dropped and all land in the
        // target band.
        for (const ReportBand& b : clip.bands)
            objects += b.objects;
    } catch (const ReportError&) {
        return; // not ours after all: nothing to paste
    }
    if (objects.isEmpty())
        return;

    ReportTemplate t = m_templ;
    ReportBand* band = t.band(bandId);
    const auto covers = [&](double shift) {
        for (const ReportObject& p : objects) {
            for (const ReportObject& o : band->objects) {
                // qFuzzyCompare is relative and does not work against 0, so 1 is added to both
                // sides. Text is not compared: same kind, place and size is enough.
                if (o.kind == p.kind && qFuzzyCompare(1 + o.x, 1 + p.x + shift) &&
                    qFuzzyCompare(1 + o.y, 1 + p.y + shift) && o.width == p.width &&
                    o.height == p.height)
                    return true;
            }
        }
        return false;
    };
    // One shift serves all the objects, so they keep their places relative to each other. Pasting
    // beside an original at x 10 gives 12, and pasting again gives 14. The search ends at 200 even
    // if something is still covered.
    double shift = 0;
    while (covers(shift) && shift < 200)
        shift += 2;

    QSet<QString> names;
    for (const ReportBand& b : t.bands) {
        names.insert(b.name);
        for (const ReportObject& o : b.objects)
            names.insert(o.name);
    }
    QList<int> ids;
    for (ReportObject o : objects) {
        o.id = t.newId();
        // A name that is free is kept, as after a cut. Inserting each name as it is used also
        // catches two pasted objects that share one.
        if (o.name.isEmpty() || names.contains(o.name))
            o.name = uniqueName(t, objectNameStem(o.kind));
        names.insert(o.name);
        o.x += shift;
        o.y += shift;
        tidyObject(o);
        band->objects.append(o);
        ids.append(o.id);
    }
    m_stack->push(new Snapshot(this, u"Yapıştır"_s, t, ids, 0, 0));
}

void DesignerDocument::changeObjects(const QString& label,
                                     const std::function<void(ReportObject&)>& change)
{
    if (m_selectedObjects.isEmpty())
        return;
    ReportTemplate t = m_templ;
    for (int id : m_selectedObjects) {
        ReportObject* o = t.object(id);
        // The callback works on the copy, so an exception from it leaves the document as it was.
        // It must not change the id, by which the selection finds its objects.
        change(*o);
        tidyObject(*o);
    }
    commit(label, t, m_selectedObjects);
}

void DesignerDocument::changeBand(const QString& label,
                                  const std::function<void(ReportBand&)>& change)
{
    ReportTemplate t = m_templ;
    ReportBand* b = t.band(m_selectedBand);
    if (!b)
        return;
    change(*b);
    // The callback may set any height, so it is brought into range before the comparison.
    b->height = roundMm(std::clamp(b->height, 0.0, maxDesignLength));
    if (t == m_templ)
        return;
    m_stack->push(new Snapshot(this, label, t, {}, b->id, 0));
}

void DesignerDocument::setPage(const ReportPageSetup& page)
{
    ReportPageSetup p = page;
    // Rounded before the checks, so what is checked is exactly what is stored. Each check throws
    // before a step is pushed.
    for (double* v : {&p.paperWidth, &p.paperHeight, &p.marginLeft, &p.marginTop, &p.marginRight,
                      &p.marginBottom})
        *v = roundMm(*v);
    if (p.paperWidth < 10 || p.paperHeight < 10 || p.paperWidth > maxDesignLength ||
        p.paperHeight > maxDesignLength)
        throw ReportError(u"Kağıt boyutu 10 ile 5000 mm arasında olmalı"_s);
    if (p.marginLeft < 0 || p.marginTop < 0 || p.marginRight < 0 || p.marginBottom < 0)
        throw ReportError(u"Kenar boşlukları eksi olamaz"_s);
    const QSizeF size = p.pageSize();
    // Equality is refused too: margins of 105 and 105 on a page 210 wide would leave nothing
    // between them.
    if (p.marginLeft + p.marginRight >= size.width() ||
        p.marginTop + p.marginBottom >= size.height())
        throw ReportError(u"Kenar boşlukları sayfada yazılacak yer bırakmıyor"_s);
    if (p == m_templ.page)
        return;
    ReportTemplate t = m_templ;
    t.page = p;
    // The selection is passed on unchanged, so setting up the page does not clear it.
    m_stack->push(new Snapshot(this, u"Sayfa Ayarları"_s, t, m_selectedObjects, m_selectedBand, 0));
}

void DesignerDocument::undo()
{
    // Goes through restore, so it emits the same signals as a command and brings back the
    // selection of that time. With nothing to undo the stack does nothing.
    m_stack->undo();
}

void DesignerDocument::redo()
{
    m_stack->redo();
}
