/*
 * Opens message boxes, questions, text prompts and file choosers with open(), which returns at
 * once, so results arrive later through callbacks. The asking functions wrap their callback in
 * answer_once and connect it to finished and, under AnswerNothing, to destroyed as well. Whichever
 * signal comes first delivers the answer; the later one finds the slot empty. The dialogs delete
 * themselves on close, so callers get no pointer to them.
 */
#include "zizedide_zorodi/ui/window_requests.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>

#include <utility>

namespace zorodi {

namespace {

QMessageBox* make_box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                      QMessageBox::StandardButtons buttons) {
    auto* box = new QMessageBox(icon, title, text, buttons, parent);
    // Texts carry what servers and files said; none of it may turn into markup.
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setAccessibleName(title);
    box->setAccessibleDescription(text);
    return box;
}

} // namespace

void open_message_box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text) {
    make_box(parent, icon, title, text, QMessageBox::Ok)->open();
}

void ask_yes_no_over(QWidget* parent, const QString& title, const QString& text, Answer<bool> answer,
                     WhenParentGoes when_gone) {
    QMessageBox* box =
        make_box(parent, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No);
    // Enter and Escape both mean no, so a yes takes a deliberate choice.
    box->setDefaultButton(QMessageBox::No);
    box->setEscapeButton(QMessageBox::No);
    // Copies of reply share one slot, so the two connections below call the answer once between
    // them.
    Answer<bool> reply = answer_once(std::move(answer));
    QObject::connect(box, &QMessageBox::finished, box,
                     [box, reply](int) { reply(box->clickedButton() == box->button(QMessageBox::Yes)); });
    // Closed with the window it stands over: that is a no.
    if (when_gone == WhenParentGoes::AnswerNothing)
        QObject::connect(box, &QObject::destroyed, [reply] { reply(false); });
    box->open();
}

void prompt_text_over(QWidget* parent, const TextPromptRequest& request,
                      Answer<std::optional<QString>> answer, WhenParentGoes when_gone) {
    auto* prompt = new QInputDialog(parent);
    prompt->setAttribute(Qt::WA_DeleteOnClose);
    prompt->setInputMode(QInputDialog::TextInput);
    prompt->setWindowTitle(request.title);
    prompt->setLabelText(request.label);
    prompt->setTextValue(request.initial_text);
    prompt->setAccessibleName(request.title);
    Answer<std::optional<QString>> reply = answer_once(std::move(answer));
    // An accepted empty entry is passed on as an empty string; cancelling gives nullopt.
    QObject::connect(prompt, &QInputDialog::finished, prompt, [prompt, reply](int result) {
        if (result == QDialog::Accepted)
            reply(prompt->textValue());
        else
            reply(std::nullopt);
    });
    // destroyed is emitted from QObject's destructor, when the dialog part is gone already, so the
    // lambda captures reply alone and must not read the prompt.
    if (when_gone == WhenParentGoes::AnswerNothing)
        QObject::connect(prompt, &QObject::destroyed, [reply] { reply(std::nullopt); });
    prompt->open();
    // The entry exists once the dialog has laid itself out; a screen reader reads it by the label.
    if (auto* entry = prompt->findChild<QLineEdit*>())
        entry->setAccessibleName(request.label);
}

void choose_file_over(QWidget* parent, const FileChooserRequest& request,
                      Answer<std::optional<QString>> answer, WhenParentGoes when_gone) {
    // A start folder that does not exist would be taken for a file name ("Documents"); the chooser starts
    // in its nearest parent that does.
    QString folder = request.start_folder;
    // If only /home/a exists, /home/a/new/sub becomes /home/a/new and then /home/a. The parent of
    // a root is the root itself; that case ends the loop with an empty folder, which leaves the
    // start to the chooser.
    while (!folder.isEmpty() && !QFileInfo(folder).isDir()) {
        const QString parent_folder = QFileInfo(folder).absolutePath();
        folder = parent_folder == folder ? QString() : parent_folder;
    }
    auto* chooser = new QFileDialog(parent, request.title, folder, request.filter);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setAccessibleName(request.title);
    if (request.mode == FileChooserRequest::Mode::Save) {
        chooser->setAcceptMode(QFileDialog::AcceptSave);
        chooser->setFileMode(QFileDialog::AnyFile);
        // The dialog adds this to a chosen name that has no suffix.
        chooser->setDefaultSuffix(request.default_suffix);
        if (!request.proposed_name.isEmpty())
            chooser->selectFile(request.proposed_name);
    } else {
        chooser->setAcceptMode(QFileDialog::AcceptOpen);
        chooser->setFileMode(QFileDialog::ExistingFile);
    }
    Answer<std::optional<QString>> reply = answer_once(std::move(answer));
    // The list is tested even after Accepted, since first() needs at least one element.
    QObject::connect(chooser, &QFileDialog::finished, chooser, [chooser, reply](int result) {
        const QStringList files = chooser->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty())
            reply(files.first());
        else
            reply(std::nullopt);
    });
    if (when_gone == WhenParentGoes::AnswerNothing)
        QObject::connect(chooser, &QObject::destroyed, [reply] { reply(std::nullopt); });
    chooser->open();
}

} // namespace zorodi
