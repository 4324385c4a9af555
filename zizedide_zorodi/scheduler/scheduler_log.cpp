/*
 * Defines the logging category that scheduler messages go through, named zorodi.scheduler.
 */
#include "zizedide_zorodi/scheduler/scheduler_log.h"

Q_LOGGING_CATEGORY(lcScheduler, "zorodi.scheduler")
