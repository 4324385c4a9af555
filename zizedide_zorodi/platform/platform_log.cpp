/*
 * Defines the logging category that the platform code writes to.
 */
#include "zizedide_zorodi/platform/platform_log.h"

Q_LOGGING_CATEGORY(lcPlatform, "zorodi.platform")
