/*
 * Defines lcScheduler, the Qt logging category that logging rules can filter as zorodi.scheduler.
 */
#include "zizedide_zorodi/scheduler/engine/scheduler_log.h"

Q_LOGGING_CATEGORY(lcScheduler, "zorodi.scheduler")
