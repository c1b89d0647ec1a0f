// Addresses and texts of this installation that the page banner, the trailer and the
// upload-size message show; they are not among the configuration keys, so another
// site changes them here, in this one place.
#pragma once

namespace site_endpoints {

// Home page of the data bank (banner logo and home button).
inline constexpr char kDataBankHomeUrl[] = "https://qarn.example.org/";
// Public home page of the structure archive (banner logo).
inline constexpr char kArchiveHomeUrl[] = "https://qox.example.org/";
// The collaboratory's page of the structure archive (one banner button).
inline constexpr char kCollaboratoryArchiveUrl[] = "https://qox.example.org/collaboratory/";
// Help e-mail address of the data bank (banner, trailer, upload-size message).
inline constexpr char kDataBankHelpEmail[] = "help@qarn.example.org";
// Where depositors write to the structure archive's annotators (acknowledgement letter).
inline constexpr char kArchiveDepositEmail[] = "deposit@qox.example.org";
// The site operator's notice at the foot of every site-style page.
inline constexpr char kOperatorNotice[] =
    "This demonstration deposition site is run by the QARN data bank.";

} // namespace site_endpoints
