#pragma once

#include "reports/engine/designer/bandlayout.h"
#include "reports/engine/template.h"

#include <QList>
#include <QObject>
#include <QRectF>

#include <functional>
#include <memory>

class QUndoStack;

enum class AlignMode {
    Lefts,
    HorizontalCentres,
    Rights,
    Tops,
    VerticalCentres,
    Bottoms,
    CentreInBand, ///< each object centred across its band's width
};

enum class SizeMode { Width, Height, Both };

/// The size a new object of a kind gets when it is placed with a click.
QSizeF defaultObjectSize(ObjectKind kind);

/// The template with the objects moved by (dx, dy) mm on the page; an object whose top lands
/// in another band moves into that band (at its end, so it is drawn on top there).
ReportTemplate movedObjects(const ReportTemplate& templ, const QList<int>& ids, double dx,
                            double dy);
/// The template with one object's geometry replaced (tidied as template files require).
ReportTemplate withObjectGeometry(const ReportTemplate& templ, int id, double x, double y,
                                  double width, double height);
/// The template with a band's height replaced (kept within 0 and the longest length).
ReportTemplate withBandHeight(const ReportTemplate& templ, int bandId, double height);

/// What the designer works on: a copy of the report's template, the selection, and the undo
/// stack. Every change goes through one of its commands, each one undo step; a command that
/// changes nothing makes no step. The stack keeps whole snapshots of the template, which is a
/// small value: undo is exact however a change was made.
class DesignerDocument : public QObject
{
    Q_OBJECT

public:
    explicit DesignerDocument(const ReportTemplate& templ, QObject* parent = nullptr);
    ~DesignerDocument() override;

    const ReportTemplate& templ() const { return m_templ; }
    QList<BandPlace> places() const;
    QUndoStack* undoStack() const { return m_stack.get(); }
    /// Changed since it was loaded or last saved (undoing back to that point clears it).
    bool isModified() const;
    void setSaved();

    // --- selection: some objects (the first is the one others align to), one band, or
    // nothing (the page) --------------------------------------------------------------------
    const QList<int>& selectedObjects() const { return m_selectedObjects; }
    int selectedBand() const { return m_selectedBand; }
    void selectObjects(const QList<int>& ids);
    /// Adds the object to the selection, or takes it out when it is in it.
    void toggleObject(int id);
    void selectBand(int bandId);
    void selectAll();
    void clearSelection();
    /// Where new objects and pastes go: the selected band, the first selected object's band,
    /// else the first band; 0 when the template has no band.
    int targetBand() const;

    // --- commands -------------------------------------------------------------------------
    /// Replaces the template with one worked out elsewhere (the canvas's drags). mergeKey != 0
    /// joins the step with the previous one of the same key.
    void commit(const QString& label, const ReportTemplate& changed, const QList<int>& selection,
                int mergeKey = 0);
    /// Places a new object in a band (geometry in the band's millimetres) and selects it;
    /// returns its id, 0 when the band does not exist.
    int insertObject(int bandId, ObjectKind kind, const QRectF& inBand,
                     const QString& text = QString());
    /// Adds a band of a kind (a data band over `dataset`) and selects it; returns its id, 0
    /// when the kind may appear only once and is there already.
    int addBand(BandKind kind, const QString& dataset = QString());
    /// Deletes the selected objects, or the selected band with its objects.
    void deleteSelection();
    void moveSelection(double dx, double dy);
    /// The arrow keys: moves, or resizes, the selection by a step; a run of steps is one undo
    /// step.
    void nudgeSelection(double dx, double dy, bool resize);
    void setBandHeight(int bandId, double height);
    void align(AlignMode mode);
    void makeSameSize(SizeMode mode);
    void bringToFront();
    void sendToBack();
    /// Copies the selected objects to the clipboard.
    void copy() const;
    void cut();
    bool canPaste() const;
    /// Pastes the clipboard's objects into the target band with fresh ids and names, shifted
    /// while they would cover objects just like them.
    void paste();
    /// Applies a property change to every selected object.
    void changeObjects(const QString& label, const std::function<void(ReportObject&)>& change);
    /// Applies a property change to the selected band.
    void changeBand(const QString& label, const std::function<void(ReportBand&)>& change);
    /// Raises ReportError (and changes nothing) for a page whose margins leave no room or
    /// whose sheet is out of bounds.
    void setPage(const ReportPageSetup& page);

    void undo();
    void redo();

Q_SIGNALS:
    /// The template changed (a command, undo or redo).
    void changed();
    void selectionChanged();
    void modifiedChanged(bool modified);

private:
    class Snapshot;
    friend class Snapshot;
    void restore(const ReportTemplate& templ, const QList<int>& objects, int band);
    void setSelection(const QList<int>& objects, int band);

    ReportTemplate m_templ;
    QList<int> m_selectedObjects;
    int m_selectedBand = 0;
    std::unique_ptr<QUndoStack> m_stack;
};

/// The clipboard's format for objects copied in the designer.
extern const QString designerObjectsMime;
