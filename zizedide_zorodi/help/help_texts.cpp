/*
 * Produces the two help texts, Getting Started and Troubleshooting, for a given operating system
 * and data folder. Each text is one long template with tokens in braces. facts_for chooses the
 * wording for the system, its overload puts in the real data folder when one is given, and fill
 * replaces the tokens with these values. getting_started_text and troubleshooting_text run that
 * path on each call, while the two functions in capitals build the text for the current system
 * once and keep it. The templates quote button names, file names and limits as plain words, so a
 * change to any of those elsewhere has to be repeated here by hand.
 */
#include "zizedide_zorodi/help/help_texts.h"

#include <QStringList>

#include <utility>
#include <vector>

namespace zorodi {

namespace {

// What the texts say differently per system: where the data folder is and what keeps the passwords.
struct PlatformFacts {
    // The template goes on with "that sends pre-approved cold-outreach emails" on the next line,
    // so this must be a noun phrase without a full stop. The Windows wording ends in a comma to
    // close its inserted clause.
    QString what_it_is;     // the opening words of "What this app is"
    // Carries its own article, because both templates place it straight after "in". It may hold a
    // line break for the wrapped Troubleshooting text, which getting_started_text turns into a
    // space.
    QString vault;          // "the Windows Credential Manager"
    // Has no article, because the templates put a possessive before it: "the old computer's
    // Keychain", "The account's Keychain entry".
    QString vault_short;    // "Credential Manager"
    // Brings its own parentheses and a line break that suits the wrapped text around it; the
    // template adds the full stop. Only Troubleshooting uses it.
    QString vault_cleared;  // what typically empties the vault
    // Completes "Settings, the CSV and the log live in ...", so it starts with an article and has
    // no backticks, as Getting Started uses none.
    QString profile_folder; // Getting Started: the folder in words
    // Includes the backticks, since the template has none around the token. It appears twice in
    // Troubleshooting: where the files live, and where to copy the files of an older build.
    QString folder_code;    // Troubleshooting: the folder as a path
    // Stands on a line of its own after the path, in its own parentheses; the template supplies
    // the comma that follows.
    QString folder_note;    // Troubleshooting: where that usually is
};

// Each return lists the seven facts in the order of the struct's members. All of them are QString,
// so two swapped entries would still compile and only show up as wrong wording in the help. A new
// member needs a value at the same position in all three lists.
PlatformFacts facts_for(HostSystem system) {
    switch (system) {
    case HostSystem::Windows:
        // The doubled backslashes stand for single ones in the shown path. %APPDATA% is left as
        // written, for the reader to use in Windows; nothing here expands it.
        return {QStringLiteral("A Windows desktop application, distributed as a single executable,"),
                QStringLiteral("the Windows Credential Manager"),
                QStringLiteral("Credential Manager"),
                QStringLiteral("(a Windows update, an antivirus\ncleanup tool, a profile reset)"),
                QStringLiteral("a fixed folder of your Windows user profile, "
                               "AppData\\Roaming\\Corvane Zizedide Zorodi"),
                QStringLiteral("`%APPDATA%\\Corvane Zizedide Zorodi`"),
                QStringLiteral("(usually under your AppData\\Roaming)")};
    case HostSystem::MacOS:
        // Names all three systems, whereas the wording for the remaining systems names only
        // Windows and Linux.
        return {QStringLiteral("A desktop application for Windows, Linux and macOS"),
                QStringLiteral("the macOS Keychain"),
                QStringLiteral("Keychain"),
                QStringLiteral("(a new user account, a reset\nkeychain)"),
                QStringLiteral("a fixed folder of your user profile, "
                               "~/Library/Application Support/Corvane Zizedide Zorodi"),
                QStringLiteral("`~/Library/Application Support/Corvane Zizedide Zorodi`"),
                QStringLiteral("(in your home folder)")};
    // Leaves the switch for the return below it, which therefore also serves a value outside the
    // enumeration. With no default label, a compiler can still warn when a new system is added
    // without a case of its own.
    case HostSystem::Other:
        break;
    }
    // The wording for Linux desktops. It names the XDG variable together with its usual default,
    // because the variable is often unset and the reader would then not find the folder from the
    // variable alone.
    return {QStringLiteral("A desktop application for Windows and Linux"),
            QStringLiteral("the Secret Service (your desktop's keyring, such as GNOME\nKeyring or KWallet)"),
            QStringLiteral("keyring"),
            QStringLiteral("(a new user profile, a reset or\nreplaced keyring)"),
            QStringLiteral("a fixed folder of your user profile, $XDG_DATA_HOME/Corvane Zizedide Zorodi "
                           "(by default ~/.local/share/Corvane Zizedide Zorodi)"),
            QStringLiteral("`$XDG_DATA_HOME/Corvane Zizedide Zorodi`"),
            QStringLiteral("(by default `~/.local/share/Corvane Zizedide Zorodi`)")};
}

// The tokens {NAME} of a template replaced by their values.
QString fill(QString text, const std::vector<std::pair<const char*, QString>>& values) {
    // Each pair replaces every occurrence of its token, one pair after the other. Later pairs also
    // search the values already put in, so a value must not contain the token of a later pair.
    // Tokens are compared as literal text with both braces: "{TS_VAULT}" does not match inside
    // "{TS_VAULT_SHORT}", and merge fields such as "{{name}}" pass through unchanged. A token
    // without a pair would stay visible in the help.
    for (const auto& [token, value] : values)
        text.replace(QLatin1String(token), value);
    // The text was taken by value, so the replacements work on this function's own string and the
    // caller's template stays as it was.
    return text;
}

// The raw string needs its HELP delimiter because the text itself contains a closing parenthesis
// followed by a quote, as in the section title ending "(checked from this computer)", which would
// end an undelimited one. Each paragraph is a single long line, left to the display to wrap, so a
// value filled in here must not bring line breaks. The section title, "Check DNS now" and the four
// marks repeat what dns_texts.h and dns_mark define, and must change together with them.
const char* const GETTING_STARTED_TEMPLATE =
    R"HELP(Corvane Zizedide Zorodi sends your pre-approved cold emails on a schedule, through your own SMTP email accounts. No Outlook is needed: it works with a cPanel mailbox, Gmail, Microsoft 365, Zoho or any other provider that gives you an SMTP host, a port and a password.

STEP 1 -- Add a sending account

Click "Add account..." in the sending accounts panel at the top of the window. You'll need:
  - the email address you send from;
  - the SMTP host (your email provider or web host gives you this);
  - the SMTP port: 587 for almost everyone, 465 if your provider says SSL;
  - the account's password.

The account can only be saved after "Send test email to this address" has reported success, which proves that the login works. The password is stored in {GS_VAULT}, never in a plain settings file.

While adding the account you also set its daily cap (emails per day), its interval between sends (the minimum hours between two emails from this account) and its stagger (a delay of the account's first send of the day, so that your accounts don't all fire at once). Start new domains and mailboxes low, around 3-5 a day, and increase gradually: sending too much too fast from a new address is the most common way to get flagged as spam. Below those, "Send days", "Send window" and "Time zone" keep an account to the hours its recipients work, "Interval jitter (minutes)" adds a few random minutes to each interval so that sends never leave like clockwork, and "Domain caps..." (under Setup) limits how many emails all the accounts of one domain send together per day. "IMAP host" and "IMAP port", if you fill them in, let the app read the account's own mailbox (read-only, with the same password) for replies, bounces and unsubscribe mails, so that nobody who answered or bounced is written to again; "Test IMAP login", beside the test email button, tries that login at once without sending anything, and Troubleshooting explains what the app does with each kind of mail.

STEP 2 -- Load your contacts

If you don't have a CSV file yet, click "Create sample CSV..." in the left button column. It makes a ready-made file with the right columns and one example row; edit it in Excel or Google Sheets, then load it with "Browse / Load CSV".

Otherwise click "Browse / Load CSV" to load your own file. It has exactly seven columns, in this order: name, email, subject, body, status, date_sent, preferred_account. (The app adds an eighth column, message_id, to keep track of each message; leave it as it is.)
  - Only rows with status "approved" are sent. A blank status, or a file without a status column, counts as "draft" and needs "Approve draft rows..." before it can go out.
  - A blank preferred_account lets any eligible account send the row; a sender address there locks the row to that account.
  - Subject and body can use the merge fields {{first_name}}, {{name}} and {{email}}.

Double-click a row of the queue table to see and edit its full subject and body (the table shows a shortened preview). "Remove selected row" deletes one message. "Suppress selected contact" is different and permanent: it blocks that address from ever being sent to again, even in a future CSV.

STEP 3 -- Start sending

Set your business postal address once with "Business address..." (every email carries it in its footer, and sending is refused until it is set). Then, with at least one working account and a loaded CSV with approved rows, click "Start". Every 60 seconds the app looks for accounts that may send (under their daily cap and their domain's cap, inside their send window, past their interval and past their stagger delay) and sends the next approved row from one of them. "Pause" stops sending at any time; nothing is sent while paused.

Before the first send, look at the section "Your sending domains (checked from this computer)" of the "Corvane Health Check" tab. It reads each sending domain's MX, SPF, DKIM and DMARC records with this computer's own DNS, without any Corvane key, once a day and whenever you click "Check DNS now". Each line starts with ✓ (good), ⚠ (weak), ✗ (missing) or ○ (not checked) and says what to fix. Gmail, Yahoo and Outlook reject or spam-folder mail from domains without SPF, DKIM and DMARC, so Start asks before sending from a domain known to lack SPF or DMARC. If no DKIM key is found, ask your mail host which DKIM selector it signs with and enter it as "DKIM selector" in "Edit cap/interval/stagger...".

Where your data lives

Settings, the CSV and the log live in {GS_FOLDER}, separate from the folder of the program itself, so reinstalling, upgrading or moving the app never affects your accounts, contacts or history. On a new computer, copy that folder over; the saved passwords stay in the old computer's {GS_VAULT_SHORT} and have to be entered once again.

Need help?

"Troubleshooting..." has a "Copy to clipboard" button that hands the whole troubleshooting guide to any AI chat tool, together with your description of the problem.
)HELP";

// Written with headings, bold and backticks, and wrapped by hand, since the reader is told to copy
// it whole into a chat tool. Values filled in may therefore hold line breaks of their own. The
// tokens stand at the start of a line or near its end, so that long paths and names do not upset
// the wrapping much. "DNS could not be reached -- not checked" repeats DNS_NOT_REACHED_TEXT; a
// reader searches this guide for the exact words seen on screen, so quoted messages have to match
// them letter for letter.
const char* const TROUBLESHOOTING_TEMPLATE =
    R"HELP(Copy this entire document into an AI chat tool (ChatGPT, Claude, or any
other) and add a short note at the bottom: the exact error text you see,
or a few lines of `zizedide_log.txt`.

**Never paste your email password into an AI chat.** Describe the problem
instead ("password rejected", "can't connect"); nothing in this guide
needs the password.

---

## What this app is

{TS_WHAT}
that sends pre-approved cold-outreach emails on a schedule over standard
SMTP, with any provider (a cPanel mailbox, Gmail, Microsoft 365, Zoho).

## Where its files live

All data is in a fixed folder of the user profile,
{TS_FOLDER}
{TS_FOLDER_NOTE},
separate from the program's own folder, so installing, upgrading or
moving the program never affects accounts, contacts or history. Data
of older builds, kept next to the program, is copied over automatically
at the first start with the fixed folder.

The folder holds:

- `zizedide_settings.json` -- the sending accounts with their daily cap,
  interval and stagger, and application-wide settings such as the
  CAN-SPAM `mailing_address` and the Corvane Health Check link status.
  Passwords are never stored in it.
- `contacts.csv`, or whatever CSV you chose -- the message queue, one row
  per recipient. Its path always shows in the "CSV file:" box.
- `zizedide_log.txt` -- a running plain-text log of accounts added, CSV
  loads, every send attempt, and scheduler start and pause. The single
  most useful file for diagnosis: check its last 20-30 lines first.
- `suppression_list.csv` -- the permanent do-not-contact list. An address
  in it is skipped on every send, even when the main CSV has it with
  status `approved`.
- `send_journal.sqlite3` -- the record of every send attempt, which lets
  the app tell after a crash whether a message went out.

Passwords are in {TS_VAULT}, keyed by the
account's email address under the service name `CorvaneZizedideZorodi`,
never in any file.

## The CSV format (contacts.csv)

Exactly seven columns, in this order:

```
name,email,subject,body,status,date_sent,preferred_account
```

The app adds an eighth column, `message_id`, that identifies each message
to the send journal; leave it as it is. Columns of your own are kept.

- `status` is one of `draft`, `approved`, `sent`, `error`, `unknown`,
  `skip`. Only `approved` rows can be sent. A blank status, or no status
  column at all, counts as `draft`, not `approved`: "Approve draft rows..."
  reviews and approves a new list. `unknown` marks a send whose outcome
  could not be confirmed; "Resolve unknown deliveries..." settles those.
- `preferred_account` is optional: blank lets any enabled, eligible
  account take the row; a sender address forces the row onto that
  account.
- The merge fields `{{first_name}}`, `{{name}}` and `{{email}}` are
  replaced per row at send time.

The app rewrites this file after every single send, marking that row
`sent` with a timestamp, so no progress is lost if the app or the
computer is closed mid-run.

## How the scheduler decides what to send, and when

Every 60 seconds while running, for every enabled account (accounts
locked to another campaign than the active one are left out):

1. Skip it unless it has passed its setup test email: `verified` becomes
   true only after a successful test send, set automatically when an
   account is added or imported.
2. Reset `sent_today` to 0 on a new calendar day.
3. Skip it if `sent_today` is at least `daily_cap`, or if today's sends
   of all accounts of its domain reached that domain's cap in
   `domain_daily_caps` ("Domain caps...").
4. Skip it outside its send window: `send_days`, `send_window_start`
   and `send_window_end` in its `time_zone`. A window that cannot be
   read keeps the account from sending, with a WARNING in the log.
5. Skip it unless it is due: without a send today, once
   `stagger_minutes` have passed since the later of the account's daily
   reset and its window's opening; after a send today, once
   `interval_hours` (plus the random minutes of
   `interval_jitter_minutes` drawn at the last send) have passed.
6. Pick the next `approved` row that is not on the suppression list and
   has no `preferred_account`, or this account's address there.
7. Send it over SMTP. On success the row becomes `sent`, a log line is
   written and the CSV saved at once. On failure the reason is logged
   and the pass goes on, so one failure never stops the rest: a refused
   recipient marks the row `error`, a temporary refusal leaves it
   `approved` for a later try, an account problem leaves the row for
   another account (and disables the account after repeated failures),
   and a send whose outcome is unclear marks the row `unknown`.

**Replies, bounces and unsubscribe mails.** An account that has
`imap_host` and `imap_port` in its settings (or in the same columns of
an account import; port 993 means implicit SSL, any other port
STARTTLS) has its own mailbox read while the scheduler runs: once at
Start and every 10 minutes after, INBOX and the Junk folder, read-only
(nothing is marked read, moved or deleted), with the same saved
password as its SMTP login. What it finds is logged with the account
and the address:
- a hard bounce (a permanent failure for an address this app sent to):
  the address goes on the suppression list; the row stays `sent`,
  because the server did accept it;
- a soft bounce (delayed, 4.x.x): logged only;
- a reply from a person: the sender is suppressed, so that no account
  and no campaign writes to them again;
- an automatic reply (out of office and the like): logged, never
  suppressed;
- an unsubscribe mail (the subject unsubscribe, as the List-Unsubscribe
  header asks for): the sender is suppressed.
Each message counts once, however often the mailbox is read. An account
whose hard bounces pass 3% of at least 20 accepted sends in the last 7
days is disabled with a WARNING giving the figures; clean the list, then
re-enable it via "Toggle enabled". A WARNING that the mailbox could not
be read names the reason (wrong IMAP host or port, login refused, the
server not answering); sending goes on meanwhile.
"Replies and bounces..." lists everything that was found, newest first,
and the Results panel counts today's replies and bounces (automatic
replies and unsubscribe mails count as neither).

When nothing was sent, the status bar says why: "Queue empty" (no
approved rows left), "Waiting on send windows" (every account that could
send is outside its window) or "Waiting on interval/caps/stagger" (rows
exist but no account is due).

## Common problems and how to diagnose them

**"Test failed: Login rejected by the mail server", or SMTP error 535**
A real credential rejection by the mail server, not a fault of the app.
Causes, most likely first:
- A password change in the provider's panel that did not actually save
  (panels can silently refuse a password that fails a strength rule):
  reset it again, ideally with the provider's own generate button.
- Gmail, Microsoft 365 and Zoho require a separate app password when
  two-factor sign-in is on.
- White space pasted before or after the password: type it again.
- A password changed a moment ago that has not propagated yet: wait a
  minute and retry.

**"Could not connect to" a host and port**
Wrong SMTP host or port, or a firewall or network block. Take host and
port from the provider's mail-client setup page (in cPanel: Email
Accounts, then Connect Devices, for the mailbox). The host is usually the
mail server name of the domain or the bare domain, not the website
hosting. Port 465 means implicit SSL, port 587 means STARTTLS; the app
chooses the handshake by the port number, so the wrong port fails even
with correct credentials.

**"No saved password for" an address, "Edit this account and enter its password."**
The account's {TS_VAULT_SHORT} entry is missing or was cleared
{TS_VAULT_CLEARED}. Fix: "Edit cap/interval/stagger..."
for that account and type its password again, or remove it and add it
again with "Add account...", which asks for the password and stores it.

**Queue looks empty / nothing is sending, but the CSV clearly has rows**
Two separate causes:
- The wrong CSV is loaded. The "CSV file:" path at the top of the window
  is authoritative; "Browse / Load CSV" picks the right file.
- The rows are in `error`, not `approved`. A row becomes eligible again
  only when its status is set back to `approved` by hand; the app never
  retries a failed row. The "Need attention" count includes exactly these
  rows, together with the `unknown` ones.

**Nothing sends even though the queue has approved rows and accounts look fine**
Check in this order:
- Is the scheduler running ("Pause" enabled, "Start" disabled)? The
  line under "Pause" reads "Running -- next pass ..." or "Stopped".
- Does an account's "Status" name a problem ("Needs password",
  "Login failed", "Can't connect", "TLS failed", "Sender refused")? Its
  tooltip holds the whole reason; the problems above explain each. It
  stays until a send or a test of the account succeeds.
- Is at least one account both `enabled` and `verified`?
- Has it reached its `daily_cap` for today?
- Is it still inside its `stagger_minutes` window (first send of the
  day) or its `interval_hours` window (later sends)?
- Is it outside its send window, or has its domain reached its cap? The
  "Next send" column then says "Outside window (opens ...)" or
  "Cap reached"; "Send window unreadable" means a hand-edited window to
  fix with "Edit cap/interval/stagger...".
The status bar tells which of these blocks at the moment.

**A row marked `sent`: did it reach the recipient?**
A logged success means that the mail server accepted the message (SMTP
250 OK), not that it reached the inbox. Check the sending mailbox's
webmail for bounces (a hard bounce usually arrives within minutes). For
a cPanel mailbox, its Track Delivery tool (Email section) searches by
recipient and shows the server's delivery outcome (Accepted, Deferred or
Failed): the most authoritative check short of the recipient's inbox.

**The app "loses" all its accounts, queue and log after being reinstalled or moved**
Current builds keep their data in the fixed folder, so this no longer
happens. After an upgrade from a much older build, copy
`zizedide_settings.json`, `contacts.csv`, `suppression_list.csv` and
`send_journal.sqlite3` from the old program's folder into
{TS_FOLDER}
(creating the folder if needed) and start the app again.

**The DNS lines of the Health Check tab, or Start asks about DNS records**
The section "Your sending domains (checked from this computer)" reads
each sending domain's DNS through this computer's own resolver:
  - MX: where replies and bounces go; without one nobody can answer.
  - SPF: one TXT record starting "v=spf1" that names the servers allowed
    to send for the domain, with at most 10 DNS lookups (includes count)
    and never ending in "+all".
  - DKIM: the public key of your mail host's signature, under a selector
    (the account's `dkim_selector`; when empty, the usual selectors are
    tried). At least 1024 bits; 2048 is the norm.
  - DMARC: a TXT record at _dmarc.<domain> with a policy (p=none at
    least), or one at the domain it belongs to.
Ask your mail host for the SPF record to publish for your domain, the
DKIM selector with its 2048-bit key, and a DMARC record to start with,
and add them where the domain's DNS is managed (often the registrar).
Changes can take hours to show; then click "Check DNS now" again.
"DNS could not be reached -- not checked" means this computer's
resolver gave no answer: offline, or a firewall blocks DNS.

**Importing many sending accounts at once ("Import accounts from CSV...")**
The file has the columns `email`, `host`, `port`, `password`,
`daily_cap`, `interval_hours`, `stagger_minutes`; only `email`, `host`
and `password` are required, the rest have defaults. The optional columns
`send_days` (such as "mon,tue,wed"), `send_window_start`,
`send_window_end` (HH:MM), `time_zone` (such as "Europe/Berlin") and
`interval_jitter_minutes` set the same rules as the account
form, and `dkim_selector` names the account's DKIM selector. Every
row gets a real test send before it is added; failing rows
are skipped and reported by address and reason, never added half-broken.
Delete that CSV file after a successful import: it holds passwords in
plain text.

## What to include when asking an AI (or a human) for help

1. The exact error text shown (a dialog, or the "Test failed:" message).
2. The last 20-30 lines of `zizedide_log.txt`, found in the data folder
   named above.
3. The SMTP host and port in use -- not the password.
4. Whether the account was added by hand or with
   "Import accounts from CSV...".
5. What you expected and what happened instead.

With that, an AI assistant can almost always pinpoint the cause.
)HELP";

// The facts with the data folder as this copy really has it, when it is known.
PlatformFacts facts_for(HostSystem system, const QString& data_folder) {
    // Starts from the system's general wording, so the facts about the password store stay right
    // whichever folder is given.
    PlatformFacts f = facts_for(system);
    // An empty folder means it is not known, and the general description of the usual place is
    // kept.
    if (!data_folder.isEmpty()) {
        // All three folder facts change together; leaving one would mix the real path with a
        // description of the usual place. With "/data/z" this one reads "a fixed folder of your
        // user profile, /data/z". The path is shown just as the caller passed it, separators
        // included.
        f.profile_folder = QStringLiteral("a fixed folder of your user profile, %1").arg(data_folder);
        // With "/data/z" this gives the path in backticks, in both places where Troubleshooting
        // names the folder.
        f.folder_code = QStringLiteral("`%1`").arg(data_folder);
        // Replaces notes such as "(usually under your AppData\Roaming)", which describe the usual
        // place and need not be true of the path now shown.
        f.folder_note = QStringLiteral("(on this computer)");
    }
    return f;
}

} // namespace

// Runs afresh on each call and stores nothing, so it can be asked for any system and folder, not
// just those of the running computer.
QString getting_started_text(HostSystem system, const QString& data_folder) {
    const PlatformFacts f = facts_for(system, data_folder);
    // A copy, because the facts are const and only this text needs the change.
    QString vault = f.vault;
    // Paragraphs here are single lines, so the break in "GNOME\nKeyring" would split a sentence in
    // the middle. The Windows and macOS names have no break and stay as they are.
    vault.replace(u'\n', u' ');
    // Decoded as UTF-8 because the template contains the marks ✓, ⚠, ✗ and ○; reading it as
    // Latin-1 would garble them.
    return fill(
        QString::fromUtf8(GETTING_STARTED_TEMPLATE),
        {{"{GS_VAULT_SHORT}", f.vault_short}, {"{GS_VAULT}", vault}, {"{GS_FOLDER}", f.profile_folder}});
}

// Unlike getting_started_text, it passes the facts on unchanged: their line breaks were chosen for
// this wrapped text.
QString troubleshooting_text(HostSystem system, const QString& data_folder) {
    const PlatformFacts f = facts_for(system, data_folder);
    // Every token of the template needs its pair here. The folder path is filled in before the
    // vault names, so it is searched for their tokens too. The order of tokens that begin alike
    // does not matter, since the closing brace keeps them apart.
    return fill(QString::fromUtf8(TROUBLESHOOTING_TEMPLATE), {{"{TS_WHAT}", f.what_it_is},
                                                              {"{TS_FOLDER_NOTE}", f.folder_note},
                                                              {"{TS_FOLDER}", f.folder_code},
                                                              {"{TS_VAULT_SHORT}", f.vault_short},
                                                              {"{TS_VAULT_CLEARED}", f.vault_cleared},
                                                              {"{TS_VAULT}", f.vault}});
}

// The text is built on the first call and the same string is returned from then on, so the
// reference stays valid until the program's statics are destroyed. No data folder is passed, so
// what this text says about it follows from the declaration's default; a caller that has the real
// path calls getting_started_text with it.
const QString& GETTING_STARTED_TEXT() {
    // A local static is initialized once even if several threads arrive together, and it costs
    // nothing at start-up if the help is never opened.
    static const QString text = getting_started_text(current_host_system());
    return text;
}

// Kept in the same way as GETTING_STARTED_TEXT, and fixed after the first call: a data folder that
// becomes known later does not change it. For that, call troubleshooting_text with the folder.
const QString& TROUBLESHOOTING_TEXT() {
    static const QString text = troubleshooting_text(current_host_system());
    return text;
}

} // namespace zorodi
