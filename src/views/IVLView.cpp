#include "views/IVLView.h"

#include "views/IVLPlot.h"
#include "views/SettingsView.h"
#include "views/VarnelWidgets.h"

namespace lucivolt {

IVLView::IVLView(QWidget* parent) : MeasurementView(SettingsTab::Ivl, parent) {
    ivl_controls = new Controls(this);
    ivl_system = new System(this);
    ivl_settings = new IVSettings(this);
    ivl_device = new DeviceSettings(this);
    ivl_plot = new IVLPlot(this);
    ivl_save = new SaveDataSettings(QStringLiteral("IV"), this);
    ivl_message = new MessageText(this);
    assemble(ivl_controls, ivl_system, ivl_device, ivl_settings, ivl_save, ivl_message, ivl_plot);

    // The light sensor needs longer to integrate in the finer ranges: the range sets the
    // settle-time minimum.
    connect(ivl_system->lux_range_box, &QComboBox::currentIndexChanged, ivl_settings,
            &IVSettings::luxRangeChanged);
    connect(ivl_save, &SaveDataSettings::save_data_signal, this, &IVLView::data_save_signal);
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
