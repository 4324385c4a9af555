#pragma once
// The two built-in help texts. They state where this build keeps its data and its passwords, so each comes
// in the form of the system it runs on.

#include "zizedide_zorodi/store/app_paths.h"

#include <QString>

namespace zorodi {

inline constexpr const char* GETTING_STARTED_TITLE = "Getting Started";
inline constexpr const char* TROUBLESHOOTING_TITLE = "Troubleshooting";

// Plain text: headings on lines of their own, paragraphs unbroken, list items "  - ". With a data folder
// (in the system's own spelling) the texts name it; without one, where it usually is.
QString getting_started_text(HostSystem system, const QString& data_folder = {});
// Light Markdown, shown formatted and copied as it is written, meant to be pasted whole into a chat tool.
QString troubleshooting_text(HostSystem system, const QString& data_folder = {});

// The texts for the running system, naming its usual data folder.
const QString& GETTING_STARTED_TEXT();
const QString& TROUBLESHOOTING_TEXT();

} // namespace zorodi
