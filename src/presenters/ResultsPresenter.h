#pragma once

#include "runs/RunCatalogue.h"
#include "runs/RunFigures.h"

#include <QFileSystemWatcher>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>

namespace lucivolt {

class ResultsView;

// Joins the "Results" tab to the saved runs: keeps the watched folders (in the per-user settings
// store, group "Results"), lists their runs, and reads and computes what the tab shows of the
// chosen runs. All reading and computing runs on a pool thread; the user-interface thread only
// hands out the work and shows the results, so a slow or vanished network folder or a run of a
// million rows never blocks the window. The list follows the folders: a file-system watcher on
// the folders (and on the files of runs going on), plus a slow poll for network folders where
// watching sees nothing; a chosen run whose files grew is read again.
class ResultsPresenter : public QObject {
    Q_OBJECT
public:
    // `settings_file`: an INI file to keep the folders in instead of the per-user store (tests).
    explicit ResultsPresenter(ResultsView* view, QObject* parent = nullptr,
                              std::chrono::milliseconds poll = std::chrono::seconds(30),
                              const QString& settings_file = {});
    ~ResultsPresenter() override;

    void addFolder(const QString& folder);
    void removeFolder(const QString& folder);
    // Lists the folders' runs again (on a pool thread).
    void refresh();
    // Marks the first chosen run as the reference (again: unmarks it).
    void markReference();
    // Writes the figures of the chosen runs as CSV to `path` (on a pool thread).
    void exportFigures(const QString& path);

    QStringList folders() const { return m_folders; }
    const QList<CatalogueRun>& runs() const { return m_runs; }
    // The figure rows of the chosen runs, as last computed.
    const QList<PixelFigureRow>& figureRows() const { return m_figureRows; }
    const QString& reference() const { return m_reference; }
    // Whether a listing or a computation is on its way.
    bool busy() const { return m_scanning || m_computing; }

signals:
    // The run list has been updated.
    void runs_signal();
    // The plot, figures and acceleration views show the chosen runs.
    void shown_signal();
    // A figures export ended: what was written where, or why not.
    void exported_signal(const QString& message, bool failed);

private:
    struct Mailbox;
    struct Cached {
        std::shared_ptr<const LoadedRun> run;
        QDateTime modified;
        qint64 bytes = 0;
    };
    struct Computed;

    // Runs `work` on a pool thread; the function it returns runs on this object's thread, unless
    // this object is gone by then.
    void runOff(std::function<std::function<void()>()> work);
    void saveFolders();
    void scanned(const QList<CatalogueRun>& runs, const QStringList& problems);
    void showRuns();
    void watch();
    // Reads the chosen runs that are not read yet or have grown, and computes the views.
    void compute();
    void computed(const Computed& result);

    ResultsView* m_view;
    std::shared_ptr<Mailbox> m_mailbox;
    QString m_settings_file;
    QStringList m_folders;
    QList<CatalogueRun> m_runs;
    QStringList m_folderProblems;
    QString m_shownStatus; // what the last computation showed
    QString m_reference;
    QHash<QString, Cached> m_cache;
    QList<PixelFigureRow> m_figureRows;
    QFileSystemWatcher m_watcher;
    QTimer m_changed; // gathers bursts of changes into one listing
    QTimer m_poll;
    bool m_scanning = false;
    bool m_scanAgain = false;
    bool m_computing = false;
    bool m_computeAgain = false;
};

} // namespace lucivolt
