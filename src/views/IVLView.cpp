/*
 * Builds the widgets of the I-V tab, hands them to the base class to arrange, and passes the calls
 * of a run on to the plot, which holds the data. The order of calls matters: resetPlot, then
 * addCurve before each pixel's points, because the plot drops points while it has no active curve
 * pair.
 */
#include "views/IVLView.h"

#include "views/IVLPlot.h"
#include "views/SettingsView.h"
#include "views/VarnelWidgets.h"

namespace lucivolt {

IVLView::IVLView(QWidget* parent) : MeasurementView(SettingsTab::Ivl, parent) {
    ivl_controls = new Controls(this);
    ivl_system = new System(panelModel(), this);
    ivl_settings = new IVSettings(panelModel(), this);
    ivl_device = new DeviceSettings(panelModel(), this);
    ivl_plot = new IVLPlot(this);
    ivl_save = new SaveDataSettings(QStringLiteral("IV"), panelModel(), this);
    ivl_message = new MessageText(this);
    // The sweep settings are created before the device settings but passed after them.
    assemble(ivl_controls, ivl_system, ivl_device, ivl_settings, ivl_save, ivl_message, ivl_plot);

    connect(ivl_plot, &IVLPlot::axis_signal, this, &IVLView::axis_signal);
}

void IVLView::resetPlot(const QList<int>& pixel_list, bool meas_light) {
    ivl_plot->resetPlot(pixel_list, meas_light);
    ivl_plot->resetView();
}

void IVLView::addCurve(const QString& pixel_str) {
    ivl_plot->addCurve(pixel_str);
}

void IVLView::plotData(const Point& point) {
    ivl_plot->addPoint(point);
}

void IVLView::plotData(const Series& data_dict) {
    ivl_plot->updatePlot(data_dict);
}

void IVLView::changePlottedData(const IvlResult& data_dict) {
    ivl_plot->changePlottedData(data_dict);
}

void IVLView::enablePlot(bool enabled) {
    ivl_plot->enableUI(enabled);
}

} // namespace lucivolt
