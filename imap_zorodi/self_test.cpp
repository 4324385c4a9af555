/*
 * Checks one mailbox's IMAP settings by using them: it prompts for host, port, user name and
 * password, then connects, lists the folders and examines INBOX. Each step runs only if the one
 * before it succeeded. Connection failures are reported on out with the client's reason, while bad
 * or missing input goes to err; both return 1.
 */
#include "imap_zorodi/self_test.h"

#include "imap_zorodi/imap_client.h"
#include "smtp_zorodi/printable_text.h"
#include "smtp_zorodi/self_test_prompt.h"

#include <QString>

#include <iostream>
#include <string>

namespace imap_zorodi {

namespace {

using smtp_zorodi::ask;
using smtp_zorodi::ask_password;
using smtp_zorodi::EndOfInput;

// Typed answers, folder names and the client's reasons pass through here before they are printed.
std::string shown(const QString& text) {
    return smtp_zorodi::without_line_splitters(text).toStdString();
}

} // namespace

int run_self_test(std::istream& in, std::ostream& out, std::ostream& err) {
    try {
        out << "Corvane Zizedide Zorodi -- IMAP self-test (read-only)\n" << std::string(53, '-') << '\n';
        const QString host = ask(in, out, "IMAP host (e.g. imap.example.com): ", "IMAP host");
        QString port_text = ask(in, out, "IMAP port (993 = SSL, 143 = STARTTLS): ", "IMAP port");
        // An empty answer selects the SSL port.
        if (port_text.isEmpty())
            port_text = QStringLiteral("993");
        bool numeric = false;
        const int port = port_text.toInt(&numeric, 10);
        // toInt clears the flag for text such as "993x" and for numbers too large for an int. The
        // range check also protects the cast to quint16 below, where 65536 would become 0.
        if (!numeric || port < 1 || port > 65535) {
            err << "Error: the IMAP port must be a whole number from 1 to 65535, not '" << shown(port_text)
                << "'.\n";
            return 1;
        }
        const QString username = ask(in, out, "Email address / username: ", "email address / username");
        const QString password = ask_password(in, out);

        // Flushed so that the line is visible while the connection is being made.
        out << '\n'
            << "Connecting to " << shown(host) << ':' << port << " as " << shown(username)
            << " (read-only) ...\n"
            << std::flush;

        ImapClient client({host, static_cast<quint16>(port), username, password});
        // Reads the reason when it is called, so it reports the step that has just failed.
        auto failed = [&]() {
            out << "\n\u274c FAILED \u2014 " << shown(client.reason()) << '\n' << std::flush;
            return 1;
        };
        if (!client.open())
            return failed();
        const auto folders = client.list_folders();
        if (!folders)
            return failed();
        out << "Folders:\n";
        for (const MailboxFolder& folder : *folders) {
            QStringList special;
            // Only these special uses are shown; other attributes of a folder are left out.
            for (const char* use : {"\\Junk", "\\Sent", "\\Trash", "\\Drafts", "\\Archive"}) {
                if (folder.has_attribute(use))
                    special << QString::fromLatin1(use);
            }
            out << "  " << shown(folder.display_name);
            if (!special.isEmpty())
                out << " (" << special.join(u' ').toStdString() << ')';
            out << '\n';
        }
        // EXAMINE is IMAP's read-only form of SELECT, which keeps the test from altering the
        // mailbox.
        const auto inbox = client.examine("INBOX");
        if (!inbox)
            return failed();
        out << "INBOX: " << inbox->exists << " message(s)\n";
        client.logout();
        out << "\n\u2705 SUCCESS \u2014 logged in, " << folders->size() << " folder(s), INBOX holds "
            << inbox->exists << " message(s). Nothing was changed.\n"
            << std::flush;
        return 0;
    } catch (const EndOfInput& eof) {
        // Flushes the pending output first so that the error appears after it when both streams
        // share a terminal.
        out << std::flush;
        err << "\nError: end of input at the " << eof.prompt_name << " prompt; nothing was read.\n";
        return 1;
    } catch (const std::exception& e) {
        out << std::flush;
        err << "\nError: " << e.what() << '\n';
        return 1;
    }
}

} // namespace imap_zorodi
