#pragma once
// The test e-mail an account sends to itself before it may send for real: from the add form and the
// import, and the retest from the edit form.

namespace zorodi {

inline constexpr const char* TEST_EMAIL_SUBJECT = "Corvane Zizedide Zorodi -- test email";
inline constexpr const char* TEST_EMAIL_BODY =
    "If you're reading this, your account is set up correctly and ready to send.";
inline constexpr const char* RETEST_EMAIL_SUBJECT = "Corvane Zizedide Zorodi -- retest email";
inline constexpr const char* RETEST_EMAIL_BODY =
    "If you're reading this, this account's current settings are working correctly.";

} // namespace zorodi
