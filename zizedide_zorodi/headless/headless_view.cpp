#include "zizedide_zorodi/headless/headless_view.h"

#include <cstdio>

namespace zorodi {

namespace {

void write_line(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    std::fputc('\n', stream);
    // Someone may be tailing the output of a long-running process: every line goes out at once.
    std::fflush(stream);
}

} // namespace

void HeadlessView::append_log_line(const QString& line) {
    write_line(stdout, line);
}

// A box's text is what the user must read; the title adds nothing a terminal needs.
void HeadlessView::show_error(const QString&, const QString& text) {
    write_line(stderr, text);
}

void HeadlessView::show_warning(const QString&, const QString& text) {
    write_line(stderr, text);
}

void HeadlessView::show_info(const QString&, const QString& text) {
    write_line(stderr, text);
}

void HeadlessView::ask_yes_no(const QString&, const QString& text, Answer<bool> answer) {
    // Nobody is there to answer: the question is printed and answered no.
    write_line(stderr, text);
    answer(false);
}

// What the chooser or prompt was for is all a terminal can show of it.
void HeadlessView::choose_file(const FileChooserRequest& request, Answer<std::optional<QString>> answer) {
    write_line(stderr, request.title);
    answer(std::nullopt);
}

void HeadlessView::prompt_text(const TextPromptRequest& request, Answer<std::optional<QString>> answer) {
    write_line(stderr, request.label.isEmpty() ? request.title : request.label);
    answer(std::nullopt);
}

} // namespace zorodi
