#pragma once

#include <QString>
#include <QStringList>
#include <QTabWidget>

namespace lucivolt {

class IVLView;
class LifetimeView;
class ResultsView;

// The tab container of the main window: tab 0 the I-V tab ("&Characterisation", Alt+C), tab 1
// the lifetime tab ("&Lifetime", Alt+L), tab 2 the saved runs ("&Results", Alt+R). Building it
// first sets the plotting defaults (white background, black foreground) for every plot made
// afterwards.
class MainView : public QTabWidget {
    Q_OBJECT
public:
    explicit MainView(QWidget* parent = nullptr);

    IVLView* ivl_view = nullptr;
    LifetimeView* lifetime_view = nullptr;
    ResultsView* results_view = nullptr;
    const QString ivl_title = QStringLiteral("Characterisation");
    const QString lifetime_title = QStringLiteral("Lifetime");
    const QString results_title = QStringLiteral("Results");

    // The texts of tab 0 and tab 1 (with "&", and "*" when unsaved).
    QStringList getTabTitles() const;

public slots:
    // Tab 0 reads "&Characterisation*" / "&Characterisation".
    void setIVLUnsaved();
    void setIVLSaved();
    // Tab 1 reads "&Lifetime*" / "&Lifetime".
    void setLifetimeUnsaved();
    void setLifetimeSaved();
    // In both tabs, the I-V tab first: a link to `download_page` reading "Version {version}
    // available, click to visit the downloads page".
    void updateAvailable(const QString& version, const QString& download_page);
    // In both tabs: "Error: Unable to check if software update is available".
    void updateError();
    // The check could not reach its address: "Update check not possible (offline)", plain,
    // once per start of the program however often it is called.
    void updateOffline();

private:
    bool m_offline_shown = false;
};

} // namespace lucivolt
