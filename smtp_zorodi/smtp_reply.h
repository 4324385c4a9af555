#pragma once

#include <QString>
#include <QStringList>

namespace smtp_zorodi {

// One complete, possibly multi-line, server reply.
struct SmtpReply {
    int code = 0;
    QStringList lines; // text after "ddd-" / "ddd ", control characters replaced by blanks

    bool is_positive_completion() const { return code >= 200 && code < 300; }
    bool is_intermediate() const { return code >= 300 && code < 400; }
    bool is_transient_failure() const { return code >= 400 && code < 500; }
    // "550 5.1.1 No such user", continuation lines joined by a blank.
    QString describe() const;
};

} // namespace smtp_zorodi
