/*
 * Tests loading and saving the contact queue together with the send journal that corrects it. A
 * typical case writes a CSV file by hand or with save_rows, may record an attempt in the journal,
 * calls load_rows and then checks both the returned rows and the bytes left on disk. Those bytes
 * matter because a load can write its corrections back, and must leave the file alone when it
 * refuses it or has nothing to correct. Queue and journal lie in one temporary folder, renewed
 * before each test.
 */
#include "send_journal/send_journal.h"
#include "tests/support/temp_data_folder.h"
#include "zizedide_zorodi/store/atomic_file.h"
#include "zizedide_zorodi/store/csv_text.h"
#include "zizedide_zorodi/store/queue_file.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace zorodi;
using namespace Qt::StringLiterals;

namespace {

// The columns of a saved file in their order, CR LF included. Tests that join further headings on
// have to cut the last two bytes first.
const QByteArray HEADER("name,email,subject,body,status,date_sent,preferred_account,message_id\r\n");
// Both have the form is_message_id accepts, and they are fixed so that a kept identifier can be
// told from a newly made one.
const QString ID_A = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString ID_B = QStringLiteral("fedcba9876543210fedcba9876543210");

bool is_message_id(const QString& id) {
    static const QRegularExpression hex32(QStringLiteral("^[0-9a-f]{32}$"));
    return hex32.match(id).hasMatch();
}

// Builds a row whose body holds a comma, quotes and both kinds of line break, so that saving it
// needs quoting. The date and account keep their defaults, so a test that wants a date must set
// it.
QueueRow row(const char* name, const char* email, const char* status, const QString& id) {
    QueueRow r;
    r.name = QString::fromUtf8(name);
    r.email = QString::fromUtf8(email);
    r.subject = QStringLiteral("Hello {{first_name}}");
    r.body = QStringLiteral("Line one,\r\nline \"two\"\nthree");
    r.status = QString::fromUtf8(status);
    r.message_id = id;
    return r;
}

} // namespace

class TestQueueFile : public QObject {
    Q_OBJECT
private slots:
    void init();

    void missing_file_is_empty_and_not_created();
    void header_only_is_empty_and_not_rewritten();
    void loads_repaired_fields_data();
    void loads_repaired_fields();
    void seven_column_file_gets_identifiers_and_is_rewritten();
    void file_without_email_column_is_refused_untouched_data();
    void file_without_email_column_is_refused_untouched();
    void empty_file_is_an_empty_queue();
    void long_record_keeps_every_cell();
    void invalid_utf8_throws_and_leaves_file();
    void save_writes_exact_format_and_round_trips();
    void reconciliation_corrects_and_saves_back_data();
    void reconciliation_corrects_and_saves_back();
    void agreeing_file_is_not_written();
    void copied_row_gets_its_own_identifier_and_history();
    void original_keeps_identifier_in_either_order_data();
    void original_keeps_identifier_in_either_order();
    void failed_write_back_is_swallowed();
    void failed_save_keeps_previous_file();

private:
    // Valid only after init has made the folder; the journal lies beside the queue under its own
    // name.
    QString queue() const { return dir_->filePath(QStringLiteral("contacts.csv")); }
    QString journal() const { return dir_->filePath(QStringLiteral("send_journal.sqlite3")); }

    // Held by pointer so that init can swap in a new folder; dropping the old object deletes the
    // old folder with its queue and journal.
    std::unique_ptr<QTemporaryDir> dir_;
};

// Qt Test calls this before each test function and again before each row of a table, so no attempt
// or file from one case can influence the next.
void TestQueueFile::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

void TestQueueFile::missing_file_is_empty_and_not_created() {
    const LoadedRows loaded = load_rows(queue(), journal());
    QVERIFY(loaded.rows.empty());
    QCOMPARE(loaded.recovered, 0);
    QVERIFY(!QFileInfo::exists(queue()));
}

void TestQueueFile::header_only_is_empty_and_not_rewritten() {
    // The columns are complete and in order, and the line ends in LF. A save would write CR LF, so
    // even a rewrite with equal content would show.
    const QByteArray lf_header("name,email,subject,body,status,date_sent,preferred_account,message_id\n");
    QVERIFY(write_file_bytes(queue(), lf_header));
    QVERIFY(load_rows(queue(), journal()).rows.empty());
    QCOMPARE(read_file_bytes(queue()), lf_header);
}

void TestQueueFile::loads_repaired_fields_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("expected"); // name, email, subject, body, status of the only row

    const QByteArray id = ID_A.toUtf8();
    QTest::newRow("no status column is draft") << QByteArray("name,email\r\nAnn,ann@x.test\r\n")
                                               << QStringList{u"Ann"_s, u"ann@x.test"_s, {}, {}, u"draft"_s};
    // The status is compared with its capitals, so "Approved" is not a known word and falls back
    // to draft.
    QTest::newRow("capitalised status is draft") << QByteArray("name,email,status\r\nAnn,,Approved\r\n")
                                                 << QStringList{u"Ann"_s, {}, {}, {}, u"draft"_s};
    // Blanks are trimmed before the status is looked up, so this one keeps its meaning, unlike the
    // capitalised one.
    QTest::newRow("status word with blanks is trimmed")
        << QByteArray("name,email,status\r\nAnn,, approved \r\n")
        << QStringList{u"Ann"_s, {}, {}, {}, u"approved"_s};
    // C2 A0 is a no-break space and E2 80 83 an em space, and both are trimmed like plain blanks.
    // The line break within the body stays. The literal is split before B, which would otherwise
    // be read as part of the hex escape.
    QTest::newRow("values trimmed of spaces, tabs, line breaks and other white space")
        << QByteArray("name,email,subject,body\r\n \tAnn\t ,,\"\r\n Hi \r\n\",\"\xC2\xA0"
                      "B\r\nody\xE2\x80\x83\"\r\n")
        << QStringList{u"Ann"_s, {}, u"Hi"_s, u"B\r\nody"_s, u"draft"_s};
    QTest::newRow("column differing in case and blanks is found")
        << QByteArray("name, Email \r\nAnn,ann@x.test\r\n")
        << QStringList{u"Ann"_s, u"ann@x.test"_s, {}, {}, u"draft"_s};
    QTest::newRow("columns found by name in any order, extra kept")
        << QByteArray("extra,status,email,name\r\nzz,sent,ann@x.test,Ann\r\n")
        << QStringList{u"Ann"_s, u"ann@x.test"_s, {}, {}, u"sent"_s};
    // The record has one cell under three headings; the missing status counts as blank and
    // therefore becomes draft.
    QTest::newRow("short record reads missing fields blank")
        << QByteArray("name,email,status\r\nAnn\r\n") << QStringList{u"Ann"_s, {}, {}, {}, u"draft"_s};
    // Surplus text does not reset every status: skip survives here, while the wide row in
    // long_record_keeps_every_cell ends up as a draft.
    QTest::newRow("long record keeps surplus, status stays")
        << QByteArray("name,email,status\r\nAnn,,skip,x,y\r\n") << QStringList{u"Ann"_s, {}, {}, {}, u"skip"_s};
    // Both surplus cells are blank, so nothing was pushed out of its column and the approval
    // stands.
    QTest::newRow("blank surplus cells of a trailing comma are nothing to keep")
        << QByteArray("name,email,status\r\nAnn,a@x.test,approved,,\r\n")
        << QStringList{u"Ann"_s, u"a@x.test"_s, {}, {}, u"approved"_s};
    // Unlike an empty line, a line of separators is a record and must come back as a row.
    QTest::newRow("separators only is a blank draft row")
        << QByteArray("name,email,status\r\n,,\r\n") << QStringList{{}, {}, {}, {}, u"draft"_s};
    QTest::newRow("empty lines skipped, byte-order mark dropped")
        << QByteArray("\xEF\xBB\xBFname,email,status,message_id\r\n\r\n\r\nAnn,,error," + id + "\r\n\r\n")
        << QStringList{u"Ann"_s, {}, {}, {}, u"error"_s};
}

void TestQueueFile::loads_repaired_fields() {
    QFETCH(QByteArray, file);
    QFETCH(QStringList, expected);
    // Nothing is recorded in the journal in this test, so the status results from the file alone.
    QVERIFY(write_file_bytes(queue(), file));
    const LoadedRows loaded = load_rows(queue(), journal());
    QCOMPARE(loaded.rows.size(), size_t(1));
    const QueueRow& r = loaded.rows.front();
    QCOMPARE((QStringList{r.name, r.email, r.subject, r.body, r.status}), expected);
    // Most table rows have no identifier in the file, so one is made on loading and only its form
    // can be checked.
    QVERIFY(is_message_id(r.message_id));
    // What was loaded is what the file holds now (written back, or already there).
    const LoadedRows again = load_rows(queue(), journal());
    // Identifiers made by the first load can be equal here only if they reached the file.
    QCOMPARE(again.rows.size(), size_t(1));
    QCOMPARE(again.rows.front(), r);
}

void TestQueueFile::seven_column_file_gets_identifiers_and_is_rewritten() {
    // With a column of the user's own, which the rewrite keeps behind the known ones.
    QVERIFY(write_file_bytes(queue(), "name,email,subject,body,status,date_sent,preferred_account,notes\r\n"
                                      "Ann,ann@x.test,S,B,approved,,,call first\r\n"
                                      "Bob,bob@x.test,S,B,draft,,,\r\n"));
    const LoadedRows loaded = load_rows(queue(), journal());
    QCOMPARE(loaded.rows.size(), size_t(2));
    QVERIFY(is_message_id(loaded.rows[0].message_id));
    QVERIFY(is_message_id(loaded.rows[1].message_id));
    QVERIFY(loaded.rows[0].message_id != loaded.rows[1].message_id);
    // Headings outside the known set are collected once for the file, and each row carries its
    // cells for them in extra.
    QCOMPARE(loaded.extra_headings, QStringList{u"notes"_s});
    QCOMPARE(loaded.rows[0].extra, QStringList{u"call first"_s});
    // Bob's blank note is still an entry, so the cells of extra stay in line with extra_headings.
    QCOMPARE(loaded.rows[1].extra, QStringList{QString()});
    // queue_file_bytes gives the full content a save would produce, so this compares the whole
    // file and not just the fields.
    QCOMPARE(read_file_bytes(queue()), queue_file_bytes(loaded.rows, loaded.extra_headings));
    const QByteArray saved = read_file_bytes(queue());
    // chopped(2) takes the CR LF off HEADER so that the user's own heading can follow message_id.
    QVERIFY(saved.startsWith(QByteArray(HEADER.chopped(2) + ",notes\r\n")));
    // The two blanks after approved are date_sent and preferred_account; then come the new
    // identifier and the user's cell.
    QVERIFY(
        saved.contains(QByteArray(",approved,,," + loaded.rows[0].message_id.toUtf8() + ",call first\r\n")));
}

// A file that cannot be a queue is refused whole and left as it is: a load would turn every row into an
// error and the write-back would add a blank email column to the person's file.
void TestQueueFile::file_without_email_column_is_refused_untouched_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("text"); // the start of the refusal, or the whole of it
    QTest::addColumn<QStringList>("named"); // what the refusal names besides

    const QString semicolons = u"This file uses semicolons between columns. Save it from your spreadsheet as "
                               u"\"CSV UTF-8 (comma delimited)\" and load it again."_s;
    QTest::newRow("semicolons") << QByteArray("name;email;subject;body\r\nAnn;ann@x.test;S;B\r\n")
                                << semicolons << QStringList();
    // The heading line alone decides the refusal; no contact row is needed.
    QTest::newRow("semicolons, header only") << QByteArray("name;email\r\n") << semicolons << QStringList();
    // A heading that merely resembles email is not taken for it. The refusal lists the headings as
    // they were typed, capitals included.
    QTest::newRow("other column names")
        << QByteArray("Name,E-mail address,Subject\r\nAnn,ann@x.test,S\r\n")
        << u"This file has no \"email\" column, so it was not loaded. Its columns are: "_s
        << QStringList{u"\"Name\", \"E-mail address\", \"Subject\"."_s, u"Rename the column"_s};
    // The first record is taken as the header, so the first address turns up in the refusal as a
    // column name.
    QTest::newRow("addresses without a header")
        << QByteArray("ann@x.test\r\nbob@x.test\r\n")
        << u"This file has no \"email\" column"_s << QStringList{u"\"ann@x.test\""_s};
    // A heading without text would be invisible in the list, so it is shown as (blank).
    QTest::newRow("blank heading") << QByteArray(",name\r\nx,Ann\r\n") << u"This file has no"_s
                                   << QStringList{u"(blank), \"name\""_s};
}

void TestQueueFile::file_without_email_column_is_refused_untouched() {
    QFETCH(QByteArray, file);
    QFETCH(QString, text);
    QFETCH(QStringList, named);
    QVERIFY(write_file_bytes(queue(), file));
    try {
        load_rows(queue(), journal());
        // Reached only if load_rows returns normally, which would mean the file had been accepted.
        QFAIL("the file was loaded");
    } catch (const ReadError& e) {
        const QString refusal = QString::fromUtf8(e.what());
        // An empty named list means that text is the whole refusal; otherwise it is only its start
        // and the listed parts may stand anywhere.
        if (named.isEmpty())
            QCOMPARE(refusal, text);
        QVERIFY2(refusal.startsWith(text), qPrintable(refusal));
        for (const QString& part : std::as_const(named))
            QVERIFY2(refusal.contains(part), qPrintable(refusal));
    }
    // The comparison is with the bytes written above, so neither an added column nor changed line
    // ends would pass.
    QCOMPARE(read_file_bytes(queue()), file);
}

// An empty file is an empty queue, as a missing one is.
void TestQueueFile::empty_file_is_an_empty_queue() {
    // With no header there is no email column either, yet this is not refused, and the load does
    // not write a header into the file.
    QVERIFY(write_file_bytes(queue(), QByteArray()));
    QVERIFY(load_rows(queue(), journal()).rows.empty());
    QCOMPARE(read_file_bytes(queue()), QByteArray());
}

// A comma in a body without quotes makes a record longer than the header: nothing of it is cut away,
// the row waits as a draft, and the NOTE can name its line.
void TestQueueFile::long_record_keeps_every_cell() {
    // Five headings, but the second contact has six cells because of the comma after Hello, and
    // the third has seven. The first contact fits and has a line break inside its quoted subject.
    const QByteArray file("name,email,subject,body,status\r\n"
                          "Bea,b@x.test,\"Two\r\nlines\",Fine,approved\r\n"
                          "A,a@x.com,Hi,Hello, how are you today?,approved\r\n"
                          "Cy,c@x.test,S,B,sent,,extra\r\n");
    QVERIFY(write_file_bytes(queue(), file));
    const LoadedRows loaded = load_rows(queue(), journal());
    QCOMPARE(loaded.rows.size(), size_t(3));
    QCOMPARE(loaded.overflow_lines, (std::vector<qsizetype>{4, 5}));
    QCOMPARE(loaded.rows[0].status, u"approved"_s);
    QVERIFY(loaded.rows[0].overflow.isEmpty());
    const QueueRow& wide = loaded.rows[1];
    QCOMPARE(wide.body, u"Hello"_s);
    QCOMPARE(wide.status, u"draft"_s);
    // The cell under status held " how are you today?", which is no status. It moves to the front
    // of overflow with its leading blank, before the surplus cell "approved", so the pushed-out
    // words keep their order.
    QCOMPARE(wide.overflow, (QStringList{u" how are you today?"_s, u"approved"_s}));
    // A status the load keeps stays where it was; only the surplus follows the last column.
    QCOMPARE(loaded.rows[2].status, u"sent"_s);
    // The blank cell is kept because extra comes after it; dropping it would move extra one place
    // to the left.
    QCOMPARE(loaded.rows[2].overflow, (QStringList{QString(), u"extra"_s}));

    // Written back with identifiers, the row still holds every word, and a second load changes nothing.
    const QByteArray saved = read_file_bytes(queue());
    // After draft come the blank date and account and the new identifier; the overflow cells stand
    // behind the last known column, where the next load finds them as surplus again.
    const QByteArray expected = ",Hi,Hello,draft,,," + wide.message_id.toUtf8() + ", how are you today?,approved\r\n";
    QVERIFY2(saved.contains(expected), saved.constData());
    const LoadedRows again = load_rows(queue(), journal());
    // Equality covers the overflow too, so the cells are neither lost nor doubled by loading a
    // file that was already repaired.
    QCOMPARE(again.rows[1], wide);
    QCOMPARE(again.rows[2], loaded.rows[2]);
    // The second load found nothing to correct, so repeated loads do not keep changing the file.
    QCOMPARE(read_file_bytes(queue()), saved);
}

void TestQueueFile::invalid_utf8_throws_and_leaves_file() {
    // A lone FC byte cannot occur in UTF-8. The header before it is fine, but one bad byte in any
    // contact refuses the whole file.
    const QByteArray file("name,email\r\nJ\xFCrgen,j@x.test\r\n");
    QVERIFY(write_file_bytes(queue(), file));
    try {
        load_rows(queue(), journal());
        QFAIL("the file was loaded");
    } catch (const ReadError& e) {
        // The spreadsheet's plain "CSV" export is in the Windows code page: the text says what to save instead.
        QCOMPARE(QString::fromUtf8(e.what()),
                 queue() + u" is not saved as UTF-8 text. Save it from your spreadsheet as \"CSV UTF-8 (comma "
                           u"delimited)\" and load it again."_s);
    }
    QCOMPARE(read_file_bytes(queue()), file);
}

void TestQueueFile::save_writes_exact_format_and_round_trips() {
    // An empty queue still writes the header, so the file keeps its email column.
    save_rows(queue(), {}, NO_EXTRA_COLUMNS);
    QCOMPARE(read_file_bytes(queue()), HEADER);

    std::vector<QueueRow> rows{row("Ann Lee", "Ann <ann@x.test>", "approved", ID_A)};
    // row() leaves the date blank; setting it here puts a value in that column for the exact
    // comparison.
    rows[0].date_sent = u"2024-05-01T10:00:00"_s;
    save_rows(queue(), rows, NO_EXTRA_COLUMNS);
    // Only the body is quoted, with its inner quotes doubled and its CR LF and LF kept apart. The
    // angle brackets and braces need no quotes, and the blank after the date is the preferred
    // account.
    QCOMPARE(
        read_file_bytes(queue()),
        QByteArray(HEADER +
                   "Ann Lee,Ann <ann@x.test>,Hello {{first_name}},\"Line one,\r\nline \"\"two\"\"\nthree\","
                   "approved,2024-05-01T10:00:00,," +
                   ID_A.toUtf8() + "\r\n"));
    QVERIFY(!QFileInfo::exists(queue() + u".tmp"_s));
    const LoadedRows loaded = load_rows(queue(), journal());
    // The journal holds no attempt for this identifier, so the load leaves the approved status as
    // saved.
    QCOMPARE(loaded.rows, rows);
}

void TestQueueFile::reconciliation_corrects_and_saves_back_data() {
    QTest::addColumn<QString>("journal_state"); // empty: the attempt stays pending
    QTest::addColumn<QString>("file_status");
    QTest::addColumn<QString>("loaded_status");
    QTest::addColumn<int>("recovered");
    // Only this row counts as recovered: the journal knows of a delivery that the file had not
    // noted.
    QTest::newRow("accepted recovers an approved row") << u"accepted"_s << u"approved"_s << u"sent"_s << 1;
    // An attempt that was begun but never completed may or may not have gone out, so the row can
    // stay neither approved nor be called sent.
    QTest::newRow("pending is unknown, not recovered") << QString() << u"approved"_s << u"unknown"_s << 0;
    // The journal outweighs the file: the draft typed by hand does not hide the refusal.
    QTest::newRow("permanent refusal is error") << u"recipient_permanent"_s << u"draft"_s << u"error"_s << 0;
}

void TestQueueFile::reconciliation_corrects_and_saves_back() {
    QFETCH(QString, journal_state);
    QFETCH(QString, file_status);
    QFETCH(QString, loaded_status);
    QFETCH(int, recovered);

    save_rows(queue(), {row("Ann", "ann@x.test", "approved", ID_A), row("Bob", "bob@x.test", "sent", ID_B)},
              NO_EXTRA_COLUMNS);
    // Rewrite the first status by hand, as a person would.
    QByteArray bytes = read_file_bytes(queue());
    // Only Ann's line holds ",approved,", as Bob is sent and the shared subject and body do not
    // contain it. With approved as the file status the bytes stay the same.
    bytes.replace(",approved,", QByteArray("," + file_status.toUtf8() + ","));
    QVERIFY(write_file_bytes(queue(), bytes));

    const auto attempt = send_journal::begin_attempt(journal(), ID_A, queue(), u"me@x.test"_s,
                                                     u"ann@x.test"_s, u"S"_s, u"B"_s);
    // Has to be checked before *attempt is used below, since reading an empty optional is
    // undefined.
    QVERIFY(attempt.has_value());
    if (!journal_state.isEmpty())
        QVERIFY(send_journal::complete_attempt(journal(), *attempt, journal_state, u"250 ok"_s));
    // A sent row with an accepted attempt is no change and no recovery.
    const auto other = send_journal::begin_attempt(journal(), ID_B, queue(), u"me@x.test"_s, u"bob@x.test"_s,
                                                   u"S"_s, u"B"_s);
    QVERIFY(other.has_value());
    QVERIFY(send_journal::complete_attempt(journal(), *other, u"accepted"_s, u"250 ok"_s));

    const LoadedRows loaded = load_rows(queue(), journal());
    QCOMPARE(loaded.rows.size(), size_t(2));
    QCOMPARE(loaded.rows[0].status, loaded_status);
    QCOMPARE(loaded.rows[1].status, u"sent"_s);
    QCOMPARE(loaded.recovered, recovered);
    // The file was saved without a date, so a recovered row can only have one because the load
    // filled it in.
    if (loaded_status == u"sent")
        QVERIFY(!loaded.rows[0].date_sent.isEmpty());
    // Each table row changes Ann's status or confirms a correction, and the result has to be on
    // disk as well as in memory.
    QCOMPARE(read_file_bytes(queue()), queue_file_bytes(loaded.rows, loaded.extra_headings));
}

void TestQueueFile::agreeing_file_is_not_written() {
    // Both identifiers are present and distinct, and Ann's sent status matches the accepted
    // attempt below. Her blank date is no reason for a rewrite either.
    save_rows(queue(), {row("Ann", "ann@x.test", "sent", ID_A), row("Bob", "bob@x.test", "draft", ID_B)},
              NO_EXTRA_COLUMNS);
    const auto attempt = send_journal::begin_attempt(journal(), ID_A, queue(), u"me@x.test"_s,
                                                     u"ann@x.test"_s, u"S"_s, u"B"_s);
    QVERIFY(attempt.has_value());
    QVERIFY(send_journal::complete_attempt(journal(), *attempt, u"accepted"_s, u"250 ok"_s));
    // LF line ends: any rewrite would show as CR LF.
    QByteArray bytes = read_file_bytes(queue());
    // This also changes the CR LF inside the bodies, which does no harm, since the comparison at
    // the end is with these changed bytes.
    bytes.replace("\r\n", "\n");
    QVERIFY(write_file_bytes(queue(), bytes));
    QCOMPARE(load_rows(queue(), journal()).rows.size(), size_t(2));
    QCOMPARE(read_file_bytes(queue()), bytes);
}

void TestQueueFile::copied_row_gets_its_own_identifier_and_history() {
    // Ann was sent; her row was then copied twice in a spreadsheet and re-addressed, identifier included.
    save_rows(queue(),
              {row("Ann", "ann@x.test", "sent", ID_A), row("Cy", "cy@x.test", "approved", ID_A),
               row("Di", "di@x.test", "draft", ID_A), row("Bob", "bob@x.test", "approved", ID_B)},
              NO_EXTRA_COLUMNS);
    // The recipient recorded here is what singles out Ann's row among the three that share ID_A.
    const auto attempt = send_journal::begin_attempt(journal(), ID_A, queue(), u"me@x.test"_s,
                                                     u"ann@x.test"_s, u"S"_s, u"B"_s);
    QVERIFY(attempt.has_value());
    QVERIFY(send_journal::complete_attempt(journal(), *attempt, u"accepted"_s, u"250 ok"_s));

    const LoadedRows loaded = load_rows(queue(), journal());
    QCOMPARE(loaded.rows.size(), size_t(4));
    // The row addressed to the journal's recipient keeps the shared identifier and with it the
    // delivery.
    QCOMPARE(loaded.rows[0].message_id, ID_A);
    QCOMPARE(loaded.rows[0].status, u"sent"_s);
    // Neither copy inherits Ann's delivery; the approved one waits for review instead of going out blind.
    QCOMPARE(loaded.rows[1].status, u"draft"_s);
    QCOMPARE(loaded.rows[2].status, u"draft"_s);
    // Ann's row already said sent, so the journal told the load nothing new, and the copies must
    // not be counted.
    QCOMPARE(loaded.recovered, 0);
    QSet<QString> ids;
    for (const QueueRow& r : loaded.rows) {
        QVERIFY(is_message_id(r.message_id));
        ids.insert(r.message_id);
    }
    // Four different values for four rows: the two copies differ from Ann and from each other.
    QCOMPARE(ids.size(), 4);
    // Bob's identifier was not shared, so both it and his approval stay; only the copies are set
    // back to draft.
    QCOMPARE(loaded.rows[3].message_id, ID_B);
    QCOMPARE(loaded.rows[3].status, u"approved"_s);
    // Written back, so the new identifiers are stable from now on.
    QCOMPARE(read_file_bytes(queue()), queue_file_bytes(loaded.rows, loaded.extra_headings));
}

void TestQueueFile::original_keeps_identifier_in_either_order_data() {
    QTest::addColumn<bool>("copy_first");
    QTest::newRow("copy below the original") << false;
    QTest::newRow("copy above the original") << true;
}

// The journal knows whom the identifier's message went to; that row is the original wherever it stands.
void TestQueueFile::original_keeps_identifier_in_either_order() {
    QFETCH(bool, copy_first);
    const QueueRow original = row("Ann", " Ann <ANN@x.test>", "approved", ID_A);
    const QueueRow copy = row("Cy", "cy@x.test", "approved", ID_A);
    // Both rows are approved and share ID_A, so neither status nor identifier tells them apart;
    // only the address does.
    save_rows(queue(), copy_first ? std::vector{copy, original} : std::vector{original, copy},
              NO_EXTRA_COLUMNS);
    const auto attempt = send_journal::begin_attempt(journal(), ID_A, queue(), u"me@x.test"_s,
                                                     u"ann@x.test"_s, u"S"_s, u"B"_s);
    QVERIFY(attempt.has_value());
    QVERIFY(send_journal::complete_attempt(journal(), *attempt, u"accepted"_s, u"250 ok"_s));

    const LoadedRows loaded = load_rows(queue(), journal());
    QCOMPARE(loaded.rows.size(), size_t(2));
    // The load keeps the order of the file, so with the copy on top Ann is at index 1.
    const QueueRow& ann = loaded.rows[copy_first ? 1 : 0];
    const QueueRow& cy = loaded.rows[copy_first ? 0 : 1];
    QCOMPARE(ann.name, u"Ann"_s);
    QCOMPARE(ann.message_id, ID_A);
    QCOMPARE(ann.status, u"sent"_s);
    QVERIFY(!ann.date_sent.isEmpty());
    // Ann goes from approved to sent, which is one recovery; the copy adds none.
    QCOMPARE(loaded.recovered, 1);
    QVERIFY(is_message_id(cy.message_id));
    QVERIFY(cy.message_id != ID_A);
    QCOMPARE(cy.status, u"draft"_s);
    // The delivery date belongs to Ann's message and must not appear on the copy.
    QVERIFY(cy.date_sent.isEmpty());
    QCOMPARE(read_file_bytes(queue()), queue_file_bytes(loaded.rows, loaded.extra_headings));
}

void TestQueueFile::failed_write_back_is_swallowed() {
    // Without a message_id column the load has to make an identifier, and so it has a reason to
    // write the file back.
    const QByteArray file("name,email\r\nAnn,ann@x.test\r\n");
    QVERIFY(write_file_bytes(queue(), file));
    // A folder where the temporary file would go makes every save fail, also for root.
    QVERIFY(QDir().mkpath(queue() + u".tmp/blocker"_s));
    const LoadedRows loaded = load_rows(queue(), journal());
    QCOMPARE(loaded.rows.size(), size_t(1));
    // The row is usable with its new identifier even though that identifier never reached the
    // disk.
    QVERIFY(is_message_id(loaded.rows[0].message_id));
    // The failed write-back leaves the old two-column file byte for byte as it was.
    QCOMPARE(read_file_bytes(queue()), file);
}

void TestQueueFile::failed_save_keeps_previous_file() {
    save_rows(queue(), {row("Ann", "ann@x.test", "approved", ID_A)}, NO_EXTRA_COLUMNS);
    const QByteArray before = read_file_bytes(queue());
    // The folder takes the temporary file's name, and the blocker inside keeps a plain folder
    // delete from clearing it away.
    QVERIFY(QDir().mkpath(queue() + u".tmp/blocker"_s));
    // A direct save reports the failure to its caller, while the write-back within load_rows keeps
    // it to itself.
    QVERIFY_THROWS_EXCEPTION(SaveError, save_rows(queue(), {}, NO_EXTRA_COLUMNS));
    // Saving no rows would have left only the header, so equal bytes show that Ann's row was not
    // lost.
    QCOMPARE(read_file_bytes(queue()), before);
}

QTEST_GUILESS_MAIN(TestQueueFile)
#include "test_queue_file.moc"
