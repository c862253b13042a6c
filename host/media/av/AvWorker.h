// The media units' name for the tree's one worker type (platform/thread/Worker.h): a thread
// owned by the object that starts it, stopped and joined by it.
#pragma once

#include "thread/Worker.h"

using TWorker = omx::platform::TWorker;
