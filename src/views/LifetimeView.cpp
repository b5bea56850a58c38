/*
 * Puts together the lifetime tab and sends each kind of run data to the widgets that show it.
 * Cycles go to the plot alone, while a reset and new lifetime figures go to both plot and table,
 * which keeps the two on the same run. The quantity selectors of the settings and of the plot are
 * tied together, so a choice made in either place reaches the other.
 */
#include "views/LifetimeView.h"

#include "views/LifetimePlot.h"
#include "views/SettingsView.h"
#include "views/VarnelWidgets.h"

#include <QComboBox>
#include <QLayout>
#include <QSplitter>

namespace lucivolt {

LifetimeView::LifetimeView(QWidget* parent) : MeasurementView(SettingsTab::Lifetime, parent) {
    life_controls = new Controls(this);
    life_system = new System(panelModel(), this);
    life_device = new DeviceSettings(panelModel(), this);
    life_settings = new LifetimeSettings(panelModel(), this);
    life_plot = new LifetimePlot(this);
    life_save = new SaveDataSettings(QStringLiteral("Life"), panelModel(), this);
    life_message = new MessageText(this);
    assemble(life_controls, life_system, life_device, life_settings, life_save, life_message,
             life_plot);
    // The figures table sits under the plot, in the plot's cell.
    life_table = new LifetimeTable(this);
    auto* plot_cell = new QSplitter(Qt::Vertical, this);
    plot_cell->setChildrenCollapsible(false);
    // The splitter takes over the place that assemble gave the plot, so this has to come after it.
    // replaceWidget hands back the old layout item, which the caller must delete; the plot itself
    // survives and moves into the splitter.
    delete layout()->replaceWidget(life_plot, plot_cell);
    plot_cell->addWidget(life_plot);
    plot_cell->addWidget(life_table);
    // Extra height goes to the plot, and the table keeps its own.
    plot_cell->setStretchFactor(0, 1);
    plot_cell->setStretchFactor(1, 0);

    // The plotted quantities are chosen in the settings or below the plot (usable during a
    // run, when the settings are not): either choice redraws what was measured and shows in
    // the other, so the next run and its stored settings keep it.
    const std::pair<QComboBox*, QComboBox*> pairs[] = {
        {life_settings->left_axis_box, life_plot->left_axis_box},
        {life_settings->right_axis_box, life_plot->right_axis_box}};
    for (const auto& [settings, plot] : pairs) {
        // The two connections do not loop: setting a text that is already current emits no further
        // change.
        connect(settings, &QComboBox::currentTextChanged, plot, &QComboBox::setCurrentText);
        connect(plot, &QComboBox::currentTextChanged, settings, &QComboBox::setCurrentText);
    }
}

void LifetimeView::resetPlot(const QList<int>& pixel_list, bool voltage_rise) {
    life_plot->resetPlot(pixel_list);
    life_table->resetRows(pixel_list, voltage_rise);
}

void LifetimeView::showLifetimeFigures(const QList<LifetimeFigureRow>& figures) {
    // Both receive the same rows, so the table's numbers and the fitted curves agree.
    life_table->setFigures(figures);
    life_plot->setFits(figures);
}

void LifetimeView::plotData(const CycleRecord& data_dict) {
    life_plot->updatePlot(data_dict);
}

void LifetimeView::changePlotAxes(const SettingDict::Section& lifetime) {
    // Both labels are collected before either is applied, so the order of the entries in the
    // section does not matter. A missing key passes on an empty string.
    QString left, right;
    for (const SettingDict::Entry& e : lifetime.entries) {
        if (e.key == QLatin1String("left_axis_label"))
            left = e.value.toString();
        else if (e.key == QLatin1String("right_axis_label"))
            right = e.value.toString();
    }
    life_plot->updateLeftAxis(left);
    life_plot->updateRightAxis(right);
}

void LifetimeView::changePlotAxes(const SettingDict& setting_dict) {
    for (const SettingDict::Section& s : setting_dict.sections())
        if (s.name == QLatin1String("LIFETIME"))
            changePlotAxes(s);
}

void LifetimeView::pixelStateChanged(const QList<int>& pixel_list) {
    life_settings->changeIntervalMin(pixel_list);
}

void LifetimeView::enablePlot(bool enabled) {
    // The plot's enableUI does nothing, so its controls stay usable during a run.
    life_plot->enableUI(enabled);
}

} // namespace lucivolt
