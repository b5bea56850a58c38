/*
 * Arranges the widgets that a subclass hands over and stands between them and a presenter. User
 * actions leave as signals, mostly forwarded unchanged, while calls from the presenter go to the
 * panel concerned. Settings take another path: they are read from and written to the shared panel
 * model, not the widgets. Apart from the model, the member pointers stay null until assemble() has
 * run, so the operations that use a panel, the plot or the message area must wait for it.
 */
#include "views/MeasurementView.h"

#include "core/Errors.h"
#include "views/PanelModel.h"
#include "views/PlotPanel.h"
#include "views/SettingsView.h"
#include "views/VarnelWidgets.h"

#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

namespace lucivolt {

// The model exists as soon as this base constructor ends, so a subclass can pass it to the panels
// it builds before assemble(). Being a child of the view, it is deleted with it.
MeasurementView::MeasurementView(SettingsTab tab, QWidget* parent)
    : QWidget(parent), m_tab(tab), m_model(new PanelModel(tab, this)) {}

void MeasurementView::assemble(Controls* controls, System* system, DeviceSettings* device,
                               SettingsPanel* settings, SaveDataSettings* save,
                               MessageText* message, PlotPanel* plot) {
    m_controls = controls;
    m_system = system;
    m_device = device;
    m_settings = settings;
    m_save = save;
    m_message = message;
    m_plot = plot;

    // The panels scroll when the window is too low for them (a laptop screen); the message
    // area stays in view below them and takes the height left over.
    auto* panels = new QWidget();
    panels->setObjectName(QStringLiteral("settings_panels"));
    auto* column = new QGridLayout(panels);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(controls, 0, 0);
    column->addWidget(system, 1, 0);
    column->addWidget(device, 2, 0);
    column->addWidget(settings, 3, 0);
    column->addWidget(save, 4, 0);
    column->setRowMinimumHeight(2, 150);
    // Row 5 holds no widget. It absorbs spare height, so the five panels stay packed at the top
    // instead of spreading apart.
    column->setRowStretch(5, 1);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("settings_scroll"));
    // The scroll area takes ownership of the container, which was created without a parent. The
    // layout has to be in place before this call, or the container may not show.
    m_scroll->setWidget(panels);
    // The container follows the width of the viewport. With the horizontal scroll bar switched
    // off, the minimum width set below is what keeps the panels from being cut off at the right.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    // As wide as the panels plus a scroll bar, so that a scroll bar never covers a control.
    m_scroll->setMinimumWidth(panels->sizeHint().width() +
                              m_scroll->verticalScrollBar()->sizeHint().width());
    // The panels take the height there is; the message area keeps a few lines below them.
    m_scroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    message->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    message->setMinimumHeight(90);

    auto* left = new QVBoxLayout();
    left->addWidget(m_scroll, 1);
    left->addWidget(message, 0);

    auto* outer = new QGridLayout(this);
    outer->addLayout(left, 0, 0);
    outer->addWidget(plot, 0, 1);
    // A lower bound beside the scroll area's own minimum, and the larger one wins: panels 250 wide
    // with a scroll bar of 14 need 264, so the column still gets 280. Extra window width goes to
    // the plot, the only column with a stretch.
    outer->setColumnMinimumWidth(0, 280);
    outer->setColumnStretch(1, 1);

    connect(controls->start_btn, &QPushButton::clicked, this, &MeasurementView::start_signal);
    connect(controls->stop_btn, &QPushButton::clicked, this, &MeasurementView::stop_signal);
    // Esc while the tab shows: the presenter asks before it aborts a run.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Esc fires only while the keyboard focus is in this view or one of its children, so a focus
    // elsewhere in the window does not raise the signal.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &MeasurementView::escape_signal);
    connect(controls->save_set_btn, &QPushButton::clicked, this,
            &MeasurementView::profile_save_signal);
    connect(system->refresh_btn, &QPushButton::clicked, this, &MeasurementView::refresh_signal);
    connect(controls, &Controls::profile_signal, this, &MeasurementView::profile_signal);
    connect(controls, &Controls::delete_signal, this, &MeasurementView::delete_signal);
    // An empty text is dropped here, so receivers of address_signal never have to handle the box
    // being without an address.
    connect(system, &System::address_changed, this, [this](const QString& address) {
        if (!address.isEmpty())
            emit address_signal(address);
    });
    connect(save, &SaveDataSettings::directory_signal, this, &MeasurementView::directory_signal);
    connect(save, &SaveDataSettings::save_data_signal, this, &MeasurementView::data_save_signal);
    // A value that a rule moved says why; a refused character in the label says so.
    connect(m_model, &PanelModel::notice, this,
            [this](const QString& why) { printMessage(why.toHtmlEscaped()); });
    // The message area accepts markup, so the finished sentence is escaped: a refused "<" arrives
    // as "&lt;" and is shown as a character instead of starting a tag.
    connect(save->device_edit, &SaveLineEdit::refused, this, [this](const QString& c) {
        printError(QStringLiteral("\"%1\" cannot be used in the device label: file names "
                                  "cannot contain %2")
                       .arg(c, SaveLineEdit::forbiddenCharacters().join(u' '))
                       .toHtmlEscaped());
    });
    // A callback rather than a fixed string, so the name can follow later edits of the label and
    // the folder.
    plot->setExportName([this] { return plotExportName(); });
    connect(plot, &PlotPanel::export_signal, this, [this](const QString& text, bool failed) {
        if (failed)
            printError(text);
        else
            printMessage(text);
    });
}

// With label "A1" and an existing folder "/data" the I-V tab proposes "/data/A1 I-V Plot". If the
// folder does not exist the result is "A1 I-V Plot" without a path, and with no label either it is
// just "I-V Plot".
QString MeasurementView::plotExportName() const {
    const QString kind =
        m_tab == SettingsTab::Ivl ? QStringLiteral("I-V Plot") : QStringLiteral("Lifetime Plot");
    const QString device = m_save->device_edit->text();
    const QString name = device.isEmpty() ? kind : QStringLiteral("%1 %2").arg(device, kind);
    const QString folder = m_save->directory_edit->text();
    // The empty test comes first because QDir treats an empty path as the working directory, which
    // would pass exists().
    return !folder.isEmpty() && QDir(folder).exists() ? QDir(folder).filePath(name) : name;
}

SettingDict MeasurementView::getSettings() const {
    return m_model->state().settingDict();
}

void MeasurementView::setSettings(const StoredProfile& set_config) {
    m_model->applyProfile(set_config);
}

// The controls get their own call instead of setEnabled(), since disabling the whole widget would
// disable "Abort" with it. The plot is left to the subclass through enablePlot().
void MeasurementView::enableUI(bool enabled) {
    m_controls->enableUI(enabled);
    // This state is also read by setAddresses() to decide whether "Measure" may be enabled.
    m_system->setEnabled(enabled);
    m_settings->setEnabled(enabled);
    m_device->setEnabled(enabled);
    m_save->setEnabled(enabled);
    enablePlot(enabled);
}

void MeasurementView::setPixelArea(double area_cm2) {
    m_plot->setPixelArea(area_cm2);
}

void MeasurementView::enableAbort(bool enabled) {
    m_controls->enableAbort(enabled);
}

void MeasurementView::setProfiles(const QStringList& profile_list, const QString& profile_name) {
    m_controls->setProfiles(profile_list, profile_name);
}

void MeasurementView::chooseAddress(const QString& address) {
    m_system->chooseAddress(address);
}

void MeasurementView::setAddresses(const QStringList& addresses, const QStringList& boards) {
    // While a measurement runs the panel is disabled, and "Measure" stays off.
    const bool listed = m_system->setAddresses(addresses, boards);
    // The box is refilled even during a run; only the button is held back. With an address listed
    // and the panel disabled, true && false leaves "Measure" off.
    m_controls->enableStart(listed && m_system->isEnabled());
}

void MeasurementView::showSearching() {
    m_system->showSearching();
    m_controls->enableStart(false);
}

void MeasurementView::setRiserPixels(int riser_id) {
    m_device->setRiserPixels(riser_id);
}

void MeasurementView::setDirectory(const QString& directory) {
    m_save->setDirectory(directory);
}

// Text is passed on as it is, markup included. A caller with plain text that may contain "<" or
// "&" must escape it first, as the connections in assemble() do.
void MeasurementView::printMessage(const QString& message) {
    m_message->addText(message);
}

void MeasurementView::printError(const QString& error) {
    m_message->addText(error, QStringLiteral("r"));
}

void MeasurementView::showProgress(double fraction, const QString& text) {
    m_controls->showProgress(fraction, text);
}

void MeasurementView::clearProgress() {
    m_controls->clearProgress();
}

} // namespace lucivolt
