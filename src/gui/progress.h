// A run's progress: what the engine tells on its thread, and the dialog that shows it.
#pragma once

#include <QElapsedTimer>
#include <QProgressDialog>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <stop_token>
#include <string>
#include <vector>

#include "aes.h"
#include "decisions.h"
#include "tally.h"

namespace gui {

// Runs job on its own thread, so that the window keeps painting, and waits for it in a local
// event loop. When that loop is left early (the application is quitting) stop is requested and
// the job is still waited for: a run is never cut off inside a file. Returns what the job threw.
std::exception_ptr run_off_thread(const std::function<void()>& job, std::stop_source stop);

// The progress dialog of one run: hidden for a quiet half second, then a bar of files done of
// the survey's total (and bytes within a large file), the file in hand by the user's own name
// and the time left. 取消, Escape and closing it all ask the run to stop; the dialog stays
// until the run is over.
class progress_dialog : public QProgressDialog {
  public:
    struct totals {
        std::uint64_t files = 0;  // 0 when unknown: a busy bar
        std::uint64_t bytes = 0;
    };
    // names: what the user calls a file the run meets, where that is not its own name (a
    // container's stored name).
    progress_dialog(words::run_kind kind, const words::run_tally& tally, std::stop_source stop,
                    totals expected, std::map<std::filesystem::path, std::string> names = {});
    ~progress_dialog() override;

    // While a survey counts: a busy bar and no numbers.
    static std::unique_ptr<progress_dialog> for_survey(words::run_kind kind,
                                                       const words::run_tally& tally,
                                                       std::stop_source stop);

    // Asks the run to stop, as 取消 does.
    void stop();
    // Tells that the run stops once the file in hand is finished (and the window then closes).
    void stopping_after_file();
    // Shows the latest state now (the timer does it every tenth of a second).
    void refresh();

    // The dialog of the run going on, shown or not yet; null between runs.
    static progress_dialog* current();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

  private:
    words::run_kind kind_;
    const words::run_tally& tally_;
    std::stop_source stop_;
    totals expected_;
    std::map<std::filesystem::path, std::string> names_;
    bool surveying_ = false;
    bool stopping_after_file_ = false;
    QTimer refresh_;
    QElapsedTimer clock_;
};

}  // namespace gui
