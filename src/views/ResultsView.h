#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

class BlueButton;
class DoubleYPlot;
class QCheckBox;
class QComboBox;
class QCustomPlot;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QTableWidget;
class QTabWidget;
class QTreeWidget;

namespace lucivolt {

class EnvelopeStore;
class PlotCurve;

// What the run list shows of one run: the cells in column order (runListHeader), its key,
// whether it is the reference, and the notes about what could not be read.
struct ResultsRunRow {
    QString key;
    QStringList cells;
    QString notes; // all of the user's notes (the tip of the row)
    QStringList problems;
    bool lifetime = false;
};

// One curve of the overlay plot: the points of one pixel of one run in a store built off the
// user-interface thread.
struct ResultsCurve {
    QString run_key;
    int pixel = 0;
    QString label; // "Device 1 #2 P3"
    QColor colour;
    std::shared_ptr<EnvelopeStore> store;
    bool reference = false;
};

// One row of the figures table: text cells then numbers (no value: empty).
struct ResultsFigureRow {
    QStringList text;
    QList<std::optional<double>> numbers;
    bool group = false; // a group's statistics row
};

// One line of the acceleration table.
struct ResultsFitRow {
    QStringList cells;
    QString warnings;
};

// The "Results" tab: watched folders, the list of saved runs with a filter, and three views of
// the runs chosen in the list: an overlay plot, the figures per pixel, and the luminance
// acceleration. A view only: its presenter finds, reads and computes, and hands over what to
// show; every user action is a signal.
class ResultsView : public QWidget {
    Q_OBJECT
public:
    // The plot kinds, in the selector's order.
    enum class PlotKind {
        DensityVoltage,
        LuminanceVoltage,
        CeLuminance,
        PeLuminance,
        RelativeLuminanceTime,
        VoltageTime,
        CurrentTime
    };
    static QStringList plotKindNames();

    explicit ResultsView(QWidget* parent = nullptr);
    ~ResultsView() override;

    // "Device", "Kind", "Start", "Pixels", "State", "Length", "Operator", "Batch", "Notes".
    static QStringList runListHeader();

    void setFolders(const QStringList& folders);
    QStringList folders() const;
    // Replaces the list, keeping the choice of the runs still there.
    void setRuns(const QList<ResultsRunRow>& rows);
    // The keys of the runs chosen in the list, in list order.
    QStringList selectedRuns() const;
    void selectRuns(const QStringList& keys);
    // The filter's text and kind ("All", "I-V", "Lifetime").
    QString filterText() const;
    void setStatus(const QString& text);
    QString statusText() const;

    PlotKind plotKind() const;
    void setPlotKind(PlotKind kind);
    // Logarithmic axes of the plot: each kind keeps its own choice, at first the one its
    // quantities are usually read on (J and L against V: log y; CE and PE against L: log x;
    // lifetime kinds: linear). A log y axis shows magnitudes; a log x axis the points whose x is
    // above zero.
    bool logX() const;
    bool logY() const;
    void setLogAxes(bool x, bool y);
    // The plot, for tests and screenshots.
    DoubleYPlot* plot() const { return m_plot; }
    void setCurves(const QList<ResultsCurve>& curves);
    // Hides or shows one curve (as a click on its legend entry does).
    void toggleCurve(const QString& run_key, int pixel);
    bool curveVisible(const QString& run_key, int pixel) const;
    QStringList legendTexts() const;
    QString exportPlot(const QString& path);

    double turnOnLuminance() const;
    double densityVoltage() const;
    // 0: none, 1: by batch, 2: by device.
    int grouping() const;
    void setFigures(const QStringList& header, const QList<ResultsFigureRow>& rows);
    // The figures table as tab-separated text (what "Copy" puts on the clipboard).
    QString figuresText() const;

    // The level chosen for the acceleration plot (0 LT95 ... 4 LT50) and the target luminance.
    int accelerationLevel() const;
    double targetLuminance() const;
    void setAcceleration(const QList<ResultsFitRow>& rows, const QList<QPointF>& points,
                         const QList<QPointF>& fit_line, const QString& note);

    // The three views, for tests and screenshots: 0 plot, 1 figures, 2 acceleration.
    QTabWidget* views() const { return m_views; }
    QTreeWidget* runList() const { return m_runs; }
    QTableWidget* figuresTable() const { return m_figures; }
    QTableWidget* accelerationTable() const { return m_fits; }

signals:
    void add_folder_signal(const QString& folder);
    void remove_folder_signal(const QString& folder);
    void refresh_signal();
    void selection_signal();
    void plot_signal();      // the plot kind or scale changed
    void reference_signal(); // mark the chosen run as the reference
    void figures_signal();   // a figure setting or the grouping changed
    void export_figures_signal(const QString& path);
    void acceleration_signal();

private:
    void applyFilter();
    void chooseFolder();
    void chooseFiguresFile();
    void chooseExportFile();
    void rebuildLegend();

    QListWidget* m_folders = nullptr;
    QLineEdit* m_search = nullptr;
    QComboBox* m_kind = nullptr;
    QTreeWidget* m_runs = nullptr;
    QLabel* m_status = nullptr;
    QTabWidget* m_views = nullptr;

    DoubleYPlot* m_plot = nullptr;
    QComboBox* m_plotKind = nullptr;
    QCheckBox* m_logX = nullptr;
    QCheckBox* m_logY = nullptr;
    struct LogAxes {
        bool x = false, y = false;
    };
    QList<LogAxes> m_logAxes; // per plot kind
    void applyLogAxes();
    struct Shown {
        ResultsCurve curve;
        PlotCurve* plottable = nullptr;
        bool visible = true;
    };
    QList<Shown> m_curves;

    QDoubleSpinBox* m_turnOn = nullptr;
    QDoubleSpinBox* m_densityAt = nullptr;
    QComboBox* m_group = nullptr;
    QTableWidget* m_figures = nullptr;

    QComboBox* m_level = nullptr;
    QDoubleSpinBox* m_target = nullptr;
    QTableWidget* m_fits = nullptr;
    QCustomPlot* m_fitPlot = nullptr;
    QLabel* m_fitNote = nullptr;
};

} // namespace lucivolt
