/*
 * Defines the model's log category, addressed in Qt logging rules as omx.model.
 */
#include "ModelLog.h"

Q_LOGGING_CATEGORY(lcModel, "omx.model")
