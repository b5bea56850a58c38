#pragma once

#include "core/Measure.h"

#include <QColor>
#include <QGroupBox>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

class BlueButton;
class DoubleYPlot;
class QCheckBox;
class QComboBox;
class QCPAbstractPlottable;
class QCPAxis;
class QCPLegend;
class QGridLayout;
class QHBoxLayout;
class QResizeEvent;

namespace lucivolt {

class EnvelopeStore;
class PlotCurve;

// One pixel on a plot: its points with all six plot quantities, and the curves that show two of
// them. The curves are found through this record, never by their names.
struct PixelRecord {
    int pixel = 0;
    QColor colour;
    // Key (voltage or elapsed hours) and the plotted quantities, in axis_unit_dict order.
    std::shared_ptr<EnvelopeStore> data;
    PlotCurve* left = nullptr;  // solid, against the left axis
    PlotCurve* right = nullptr; // dashed, against the right axis
    // Further curves of this pixel (a fitted curve, say), each against the axis it was made
    // for: shown and hidden with that axis' curves, removed with the record.
    QList<QCPAbstractPlottable*> extra;
    // Part of the current run (its curves show, it has a legend entry).
    bool in_run = false;
};

// What the I-V plot and the lifetime plot share: a titleless group box holding a DoubleYPlot
// and, below the plot (so that nothing covers the data), a bar with the quantity selector, a
// "Log Scale" box and the "Show Primary Axis" box of the left axis; "Reset View" and
// "Export Plot"; and the same three for the right axis, mirrored. The legend sits inset at
// (5, 5) in the plot's top-left corner. Each axis shows one of the six plot quantities.
class PlotPanel : public QGroupBox {
    Q_OBJECT
public:
    // The six selectable quantities and their unit labels (rich text), in selector order.
    static const QList<PlotQuantity>& axis_unit_dict();
    // The unit label of a quantity name; empty when the name is not one of the six.
    static QString unitOf(const QString& quantity);
    // The store column of a quantity name; -1 when it is not one of the six.
    static int columnOf(const QString& quantity);

    // The two-axis chart (graph_iv / graph_life in the subclasses).
    DoubleYPlot* plot() const { return m_plot; }
    QCPLegend* legend() const;

    BlueButton* reset_btn = nullptr;
    BlueButton* export_btn = nullptr;
    QCheckBox* toggle_left = nullptr;
    QCheckBox* toggle_right = nullptr;
    QCheckBox* log_left = nullptr;
    QCheckBox* log_right = nullptr;
    QComboBox* left_axis_box = nullptr;
    QComboBox* right_axis_box = nullptr;

    // The quantities shown on the left and right axes ("Current" and "Luminance" at first).
    QString left_axis = QStringLiteral("Current");
    QString right_axis = QStringLiteral("Luminance");

    // The pixels' records, in the order they were made.
    const QList<PixelRecord>& records() const { return m_records; }

    // Where "Export Plot" proposes to save: a path without suffix (the tab sets it from its
    // save folder and device label). Without one, "Plot" in the working folder.
    void setExportName(std::function<QString()> name) { m_exportName = std::move(name); }
    QString exportName() const { return m_exportName ? m_exportName() : QStringLiteral("Plot"); }
    // Saves the plot as PNG, PDF or SVG by the suffix of `path`; returns an empty text on
    // success, else what went wrong.
    QString exportPlot(const QString& path);
    // The file an export writes for the name chosen in the dialog and its type filter: the
    // name as typed when it ends in .png, .pdf or .svg (any case), else the name with the
    // filter's extension appended.
    static QString exportPath(const QString& chosen, const QString& filter);
    // Pixel p's colour (1 to 12), the same on both tabs: twelve strong colours, readable on
    // white and told apart by readers with the common colour-vision deficiencies (the first
    // ones are those a small run uses); no pale yellow.
    static QColor pixelColour(int pixel);
    // The quantity that the plots derive from "Current" and the pixel area.
    static constexpr char kCurrentDensity[] = "Current Density";
    // The pixel area (cm²) from which points appended from now on get their current density.
    void setPixelArea(double area_cm2) { m_area_cm2 = area_cm2 > 0 ? area_cm2 : 1.0; }

public slots:
    // Switches automatic ranging back on for the bottom, left and right axes.
    void resetView();
    // Shows the curves of one axis (which ones: see the subclass) or hides every curve of it.
    void showHideLeft(bool show);
    void showHideRight(bool show);
    // Sets the quantity and title of one axis (and its selector) and emits axis_signal. What
    // happens to the curves is the subclass' choice (quantityChanged). A name that is not one
    // of the six quantities is ignored.
    void updateLeftAxis(const QString& quantity);
    void updateRightAxis(const QString& quantity);
    // Asks for a file (PNG, PDF or SVG by the dialog's type) and saves the plot there.
    void chooseExportFile();

signals:
    // After either axis changed its quantity.
    void axis_signal();
    // After an export: what was saved where, or why it failed.
    void export_signal(const QString& message, bool failed);

protected:
    PlotPanel(const QString& xlabel, const QString& xunit, QWidget* parent);

    // The grid that fills the box; the plot is in cell (0, 0), the bar in (1, 0).
    QGridLayout* grid() const { return m_grid; }
    // Adds a control to the middle group below the plot (after "Export Plot").
    void addBarWidget(QWidget* widget);
    // Whether the controls below the plot are laid out in three rows (the panel is too narrow
    // for one).
    bool compactBar() const { return m_compact; }
    void resizeEvent(QResizeEvent* event) override;
    // The curves that "show" puts into view on one axis: those of the run's pixels.
    QList<QCPAbstractPlottable*> curvesToShow(bool left) const;
    // Called after an axis changed its quantity.
    virtual void quantityChanged(bool left) { Q_UNUSED(left); }

    // Makes a pixel's record: a store and two curves (left solid, right dashed; both `width`
    // px, hidden, showing the current axis quantities) named `leftName` and `rightName`;
    // `label` names the pixel in the readout ("Pixel 3").
    PixelRecord& addRecord(int pixel, const QString& label, const QColor& colour, double width,
                           const QString& leftName, const QString& rightName);
    // Removes a record's extra curves.
    void removeExtraCurves(PixelRecord& record);
    QList<PixelRecord>& mutableRecords() { return m_records; }
    // Removes every record with its curves; clears the legend.
    void clearRecords();
    // Appends one point (key and the plotted quantities of `point`, the current density from the
    // pixel area) to a record.
    void appendPoint(PixelRecord& record, double key, const Point& point) const;
    // Sets a record's curves to show the current axis quantities.
    void showQuantities(PixelRecord& record) const;
    // Sets a curve's visibility without replotting.
    void setCurvesVisible(const QList<QCPAbstractPlottable*>& curves, bool visible);
    // Hides every curve drawn against one value axis.
    void hideAxisCurves(QCPAxis* axis);
    // A curve pen: `width` px, solid or dashed.
    static QPen curvePen(const QColor& colour, double width, bool dashed);

private:
    void showHide(bool left, bool show);
    bool updateAxis(bool left, const QString& quantity);

    DoubleYPlot* m_plot = nullptr;
    QGridLayout* m_grid = nullptr;
    QGridLayout* m_bar = nullptr;    // the controls below the plot
    QHBoxLayout* m_middle = nullptr; // "Reset View", "Export Plot" and what is added
    bool m_compact = false;
    void arrangeBar(bool compact);
    QList<PixelRecord> m_records;
    std::function<QString()> m_exportName;
    double m_area_cm2 = 1.0;
};

} // namespace lucivolt
