#pragma once

#include <QSet>
#include <QString>

namespace zorodi {

// Where this build looks for its update manifest, and the hosts an update may come from: the one host of
// the maker's web service, in lower case.
QString UPDATE_VERSION_URL();
const QSet<QString>& ALLOWED_UPDATE_HOSTS();
// That one host, as the "Update blocked" messages name it.
QString update_host();

} // namespace zorodi
