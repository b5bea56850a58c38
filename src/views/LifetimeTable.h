#pragma once

#include <QList>
#include <QTableWidget>
#include <array>
#include <optional>

namespace lucivolt {

// The lifetime figures of one pixel as the tab shows them; a figure without a value has none
// yet. Times in elapsed hours, L0 in cd/m^2.
struct LifetimeFigureRow {
    int pixel = 0;
    std::optional<double> l0;
    std::array<std::optional<double>, 5> lt; // LT95, LT90, LT80, LT70, LT50
    std::optional<double> lt50_projected;
    std::optional<double> tau;
    std::optional<double> beta;
    // A constant-current run: the first row's voltage and the voltage rise at each level.
    std::optional<double> v0;
    std::array<std::optional<double>, 5> dv;
};

// A compact read-only table of the run's lifetime figures, one row per pixel: "Pixel", "L0",
// "LT95" ... "LT50", "LT50 projected", "Tau", "Beta", units in the headings. Numbers read as the
// plot's readout writes them (five significant digits); a figure without a value is an empty
// cell. The pixel cell carries the pixel's plot colour.
class LifetimeTable : public QTableWidget {
    Q_OBJECT
public:
    explicit LifetimeTable(QWidget* parent = nullptr);

    // One row per pixel of the run, in order, every figure empty. With `voltage_rise` (a
    // constant-current run) the columns "V0 (V)" and "dV at LT95 (V)" ... "dV at LT50 (V)"
    // follow the others.
    void resetRows(const QList<int>& pixel_list, bool voltage_rise = false);
    // Shows the figures of each given pixel in its row (a pixel without a row gets one).
    void setFigures(const QList<LifetimeFigureRow>& rows);
    // The text of a figure cell.
    static QString figureText(const std::optional<double>& value);

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int rowOf(int pixel);
    // Gives every column the width of its heading and cells, and shares what room is left
    // among them; when the table is narrower than that, it scrolls sideways rather than cut a
    // heading.
    void fitColumns();
};

} // namespace lucivolt
