/*
 * Defines the lcStore category that the header declares for its includers.
 */
#include "zizedide_zorodi/store/store_log.h"

Q_LOGGING_CATEGORY(lcStore, "zorodi.store")
