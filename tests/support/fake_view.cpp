/*
 * Stores what the controller shows in public fields that a test reads back, and plays the person's
 * part when the controller asks something. Questions, choosers, prompts and account forms share
 * one path: record the request, run the test's one-shot hook, take the next scripted answer, then
 * give it at once or put it in the held queue. Tool windows are fakes whose shared pointers are
 * kept in lists as well as handed to the controller. Plain display calls either overwrite the last
 * value or append to a history, so a test can check the final state or the sequence.
 */
#include "tests/support/fake_view.h"

#include <QRegularExpression>

#include <utility>

void FakeView::append_log_line(const QString& line) {
    log_lines.append(line);
}

void FakeView::update_queue_table(const std::shared_ptr<const zorodi::TableSource>& source,
                                  const zorodi::TableChange& change) {
    // Only the latest table is kept, while the changes pile up, so a test can compare the final
    // rows with the steps that led there.
    queue_rows = zorodi::all_cells(*source);
    queue_changes.push_back(change);
    ++queue_redraws;
}

void FakeView::show_accounts_table(const std::vector<zorodi::TableCells>& rows, const QString& capacity,
                                   const std::vector<QString>& problems) {
    account_rows = rows;
    account_problems = problems;
    capacity_line = capacity;
    ++account_redraws;
}

void FakeView::set_status_line(const QString& text) {
    status_line = text;
    // Appended even when the text is the same as before, so repeated updates show up in the
    // history.
    status_history.append(text);
}

void FakeView::set_dashboard(const zorodi::DashboardTexts& texts) {
    dashboard = texts;
}

void FakeView::set_start_pause_enabled(bool start, bool pause) {
    start_enabled = start;
    pause_enabled = pause;
}

void FakeView::show_error(const QString& title, const QString& text) {
    boxes.push_back({QStringLiteral("error"), title, text});
}

void FakeView::show_warning(const QString& title, const QString& text) {
    boxes.push_back({QStringLiteral("warning"), title, text});
}

void FakeView::show_info(const QString& title, const QString& text) {
    boxes.push_back({QStringLiteral("info"), title, text});
}

void FakeView::set_campaigns(const QStringList& names, const QString& active) {
    campaigns = names;
    active_campaign = active;
}

void FakeView::set_csv_path(const QString& path) {
    csv_path = path;
}

namespace {

// No answer left is the refusal: no, or nothing chosen.
template <class T> T take_front(std::deque<T>& queue) {
    // Value-initialised, so an empty queue gives false for bool and nullopt for an optional,
    // without the test having to script refusals.
    T value{};
    if (!queue.empty()) {
        value = queue.front();
        queue.pop_front();
    }
    return value;
}

void run_once(std::function<void()>& action) {
    // The hook is cleared before it runs, so a question opened from inside it does not run it
    // again, and the hook may install a new one for the next question.
    if (auto during = std::exchange(action, nullptr))
        during();
}

} // namespace

void FakeView::answer_request(std::function<void()> give_answer) {
    if (hold_answers)
        held_.push_back(std::move(give_answer));
    else
        give_answer();
}

void FakeView::release_next() {
    if (held_.empty())
        return;
    // Removed from the queue before it runs: an answer that leads to another held question adds
    // that one at the back and cannot be given twice.
    auto give_answer = std::move(held_.front());
    held_.pop_front();
    give_answer();
}

// The count is fixed at the start. With two held, if the first answer asks again, the queue is
// back to two; the second then runs and the new one stays. The empty check covers an answer that
// itself releases others.
void FakeView::release_all() {
    // An answer may ask again and be held again; those wait for the next release.
    for (auto n = held_.size(); n > 0 && !held_.empty(); --n)
        release_next();
}

void FakeView::ask_yes_no(const QString& title, const QString& text, zorodi::Answer<bool> answer) {
    boxes.push_back({QStringLiteral("question"), title, text});
    // The hook runs before the answer is taken, so it can still script the answer to this very
    // question. A question asked inside the hook takes its answer from the queue first.
    run_once(while_question_open);
    // The answer is taken now, in the order of the questions, even if it is given later.
    const bool yes = take_front(answers);
    answer_request([answer = std::move(answer), yes] { answer(yes); });
}

void FakeView::choose_file(const zorodi::FileChooserRequest& request,
                           zorodi::Answer<std::optional<QString>> answer) {
    requests.push_back({QStringLiteral("choose_file"), request.title, {}});
    file_requests.push_back(request);
    run_once(while_dialog_open);
    // Taken after the hook, as for questions, and copied into the closure, so changes to the
    // script while the answer is held do not alter it.
    auto path = take_front(file_answers);
    answer_request([answer = std::move(answer), path] { answer(path); });
}

void FakeView::prompt_text(const zorodi::TextPromptRequest& request,
                           zorodi::Answer<std::optional<QString>> answer) {
    requests.push_back({QStringLiteral("prompt_text"), request.title, request.label});
    prompt_requests.push_back(request);
    run_once(while_dialog_open);
    auto text = take_front(prompt_answers);
    answer_request([answer = std::move(answer), text] { answer(text); });
}

// The form services are ignored: the fake checks nothing and hands back the scripted account as it
// stands.
void FakeView::open_add_account_form(const zorodi::AddAccountRequest& request,
                                     const zorodi::AccountFormServices&,
                                     zorodi::Answer<std::optional<zorodi::SendingAccount>> answer) {
    requests.push_back({QStringLiteral("add_account"), {}, {}});
    add_account_requests.push_back(request);
    run_once(while_dialog_open);
    auto account = take_front(add_account_answers);
    answer_request([answer = std::move(answer), account] { answer(account); });
}

void FakeView::open_edit_account_form(const zorodi::EditAccountRequest& request,
                                      const zorodi::AccountFormServices&,
                                      zorodi::Answer<std::optional<zorodi::EditAccountResult>> answer) {
    // The account's address goes in as the text, so a test can tell which account was being edited
    // from the request list alone.
    requests.push_back({QStringLiteral("edit_account"), {}, request.account.email()});
    edit_account_requests.push_back(request);
    run_once(while_dialog_open);
    auto result = take_front(edit_account_answers);
    answer_request([answer = std::move(answer), result] { answer(result); });
}

// Takes no scripted answer and skips the hook and the held queue; the form stays open as a stored
// request whose callbacks the test calls itself.
void FakeView::open_add_message_form(zorodi::AddMessageRequest request) {
    requests.push_back({QStringLiteral("add_message"), {}, {}});
    add_message_forms.push_back(std::move(request));
}

std::shared_ptr<zorodi::ToolWindow> FakeView::open_message_window(zorodi::MessageWindowRequest request) {
    // Title and address are copied here because the next line moves the request away. Requests and
    // windows are added in pairs, so the same index finds both.
    requests.push_back({QStringLiteral("message_window"), request.title, request.row.email});
    message_requests.push_back(std::move(request));
    message_windows.push_back(std::make_shared<FakeToolWindow>());
    return message_windows.back();
}

std::shared_ptr<zorodi::ProgressWindow> FakeView::open_progress_window(const QString& title,
                                                                       std::function<void()> on_cancel) {
    // Not added to the request list, unlike the other tool windows; a test finds it only in
    // progress_windows.
    progress_windows.push_back(std::make_shared<FakeProgressWindow>(title, std::move(on_cancel)));
    return progress_windows.back();
}

std::shared_ptr<zorodi::ListWindow> FakeView::open_resolve_window(zorodi::ResolveWindowRequest request) {
    requests.push_back({QStringLiteral("resolve_window"), {}, {}});
    // The fake window takes over the request, callbacks included, and the list's shared pointer
    // keeps it alive for the test after the controller lets go of its own.
    resolve_windows.push_back(std::make_shared<FakeListWindow>(std::move(request)));
    return resolve_windows.back();
}

std::shared_ptr<zorodi::ListWindow> FakeView::open_suppression_window(zorodi::SuppressionWindowRequest request) {
    requests.push_back({QStringLiteral("suppression_window"), {}, {}});
    suppression_windows.push_back(std::make_shared<FakeSuppressionWindow>(std::move(request)));
    return suppression_windows.back();
}

std::shared_ptr<zorodi::CampaignManagerWindow> FakeView::open_campaign_manager(zorodi::CampaignManagerRequest request) {
    requests.push_back({QStringLiteral("campaign_manager"), {}, {}});
    campaign_managers.push_back(std::make_shared<FakeCampaignManager>(std::move(request)));
    return campaign_managers.back();
}

std::shared_ptr<zorodi::PromptingListWindow>
FakeView::open_domain_caps_window(zorodi::DomainCapsRequest request) {
    requests.push_back({QStringLiteral("domain_caps_window"), {}, {}});
    domain_caps_windows.push_back(std::make_shared<FakeDomainCapsWindow>(std::move(request)));
    return domain_caps_windows.back();
}

std::shared_ptr<zorodi::ListWindow>
FakeView::open_replies_and_bounces_window(zorodi::RepliesAndBouncesRequest request) {
    requests.push_back({QStringLiteral("replies_window"), {}, {}});
    replies_windows.push_back(std::make_shared<FakeRepliesWindow>(std::move(request)));
    return replies_windows.back();
}

void FakeView::open_help_window(zorodi::HelpTopic topic, const QString& title, const QString& text) {
    requests.push_back({QStringLiteral("help_window"), title, {}});
    help_windows.push_back({topic, title, text});
}

std::shared_ptr<zorodi::UpdateWindow> FakeView::open_update_dialog(zorodi::UpdateDialogRequest request) {
    // A refused offer leaves no trace in update_windows, so that list counts only dialogs that
    // were really opened.
    if (!offers_update_dialog)
        return nullptr;
    update_windows.push_back(std::make_shared<FakeUpdateWindow>(std::move(request)));
    return update_windows.back();
}

void FakeView::show_info_then(const QString& title, const QString& text, std::function<void()> dismissed) {
    boxes.push_back({QStringLiteral("info"), title, text});
    // With hold_answers set, the dismissal waits in the same queue as the answers and is released
    // in order with them. It must hold a callable, since it is called without a check.
    answer_request(std::move(dismissed));
}

QStringList FakeView::messages() const {
    // Anchored at the start and built once, so only a leading stamp is removed and a similar one
    // later in the line stays. A line without a stamp passes through unchanged.
    static const QRegularExpression stamp(
        QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\] "));
    QStringList out;
    // A copy, because remove() edits in place and log_lines must keep the stamps.
    for (QString line : log_lines)
        out.append(line.remove(stamp));
    return out;
}

QStringList FakeView::messages_starting(const QString& prefix) const {
    QStringList out;
    // Matches after the stamp is gone, so a prefix is written as the message text alone: "[stamp]
    // Paused" is found by "Paused". The comparison is case-sensitive.
    for (const QString& m : messages()) {
        if (m.startsWith(prefix))
            out.append(m);
    }
    return out;
}
