#pragma once

#include <QLoggingCategory>

// Developer diagnostics of the data store ("zorodi.store"); the activity log is elsewhere.
Q_DECLARE_LOGGING_CATEGORY(lcStore)
