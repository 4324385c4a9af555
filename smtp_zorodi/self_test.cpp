/*
 * Takes the user from the prompts to one real send and an exit status. The answers are read in a
 * fixed order, and the port is checked before the password is asked for, so a mistyped port ends
 * the run early. The send's own result is printed on out, while unusable input and exceptions are
 * reported on err.
 */
#include "smtp_zorodi/self_test.h"

#include "smtp_zorodi/self_test_prompt.h"
#include "smtp_zorodi/smtp_zorodi.h"

#include <QString>

#include <exception>
#include <iostream>
#include <string>

namespace smtp_zorodi {

int run_self_test(std::istream& in, std::ostream& out, std::ostream& err) {
    try {
        out << "Corvane Zizedide Zorodi -- SMTP self-test\n" << std::string(41, '-') << '\n';
        const QString host = ask(in, out, "SMTP host (e.g. smtp.example.com): ", "SMTP host");
        QString port = ask(in, out, "SMTP port (587 = STARTTLS, 465 = SSL): ", "SMTP port");
        if (port.isEmpty())
            port = QStringLiteral("587");
        // Only the form is checked here: "abc" ends the run with 1, while 70000 passes and comes
        // back from send_email as a failed result with its reason.
        bool numeric = false;
        port.toInt(&numeric, 10);
        if (!numeric) {
            err << "Error: the SMTP port must be a whole number, not '" << port.toStdString() << "'.\n";
            return 1;
        }
        const QString username = ask(in, out, "Email address / username: ", "email address / username");

        const QString password = ask_password(in, out);

        out << '\n'
            << "Connecting to " << host.toStdString() << ':' << port.toStdString()
            << " and sending a test email to " << username.toStdString() << " ...\n"
            << std::flush;

        SendRequest request;
        request.host = host;
        request.port = port;
        request.username = username;
        request.password = password;
        // Sender and recipient are both the login name, so a login that is not a mailbox address
        // is refused by send_email before it connects.
        request.from_addr = username;
        request.to_addr = username;
        request.subject = QStringLiteral("Corvane Zizedide Zorodi \u2014 SMTP test");
        request.body = QStringLiteral(
            "If you're reading this, your SMTP connection is configured correctly and Corvane Zizedide "
            "Zorodi "
            "can send email through this account.\n\nThis was a self-test \u2014 no other emails were sent.");
        const auto [ok, reason] = send_email(request);
        if (ok) {
            out << "\n\u2705 SUCCESS \u2014 test email sent. Check your inbox to confirm it arrived.\n"
                << std::flush;
            return 0;
        }
        out << "\n\u274c FAILED \u2014 " << reason.toStdString() << '\n' << std::flush;
        return 1;
    } catch (const EndOfInput& eof) {
        // EndOfInput does not derive from std::exception, so it needs this handler of its own; the
        // one below would not catch it.
        out << std::flush;
        err << "\nError: end of input at the " << eof.prompt_name << " prompt; nothing was sent.\n";
        return 1;
    } catch (const std::exception& e) {
        out << std::flush;
        err << "\nError: " << e.what() << '\n';
        return 1;
    }
}

} // namespace smtp_zorodi
