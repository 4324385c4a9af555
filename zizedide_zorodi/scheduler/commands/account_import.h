#pragma once

#include "zizedide_zorodi/scheduler/engine/controller_context.h"
#include "zizedide_zorodi/scheduler/view/app_view.h"

#include <memory>

namespace zorodi {

// The bulk import of sending accounts from a CSV file: every new row must pass a real test send through its
// own account before it is added. Several tests run at once in the background, but rows are decided strictly
// in file order, so the accounts, their staggers, the duplicates, the summary and the log come out exactly
// as a one-by-one run would have them, whatever order the answers arrive in. A progress window offers
// Cancel, which starts no further test and ends the import with the rows decided so far.
class AccountImport {
public:
    static constexpr int MAX_PARALLEL_TESTS = 4;

    explicit AccountImport(ControllerContext& context);
    ~AccountImport();

    AccountImport(const AccountImport&) = delete;
    AccountImport& operator=(const AccountImport&) = delete;

    void on_import_accounts();

private:
    struct Run;

    void start(const QString& path);
    // Decides what can be decided, starts what can be started, and ends the run when nothing is left.
    void advance(const std::shared_ptr<Run>& run);
    // false when the run stopped at a test send that threw.
    bool decide_ready_rows(Run& run);
    void start_tests(const std::shared_ptr<Run>& run);
    void show_progress(const Run& run);
    void cancel(const std::shared_ptr<Run>& run);
    void finish(Run& run);
    void stop_with_error(Run& run, const std::exception_ptr& error);
    void end_run(Run& run);

    ControllerContext& c_;
    std::shared_ptr<Run> run_; // the import under way, if any
};

} // namespace zorodi
