/*
 * Registers capture devices, starts networking and installs the log callback; concurrent first
 * callers wait until all three are done.
 */
#include "AvInit.h"

#include "AvLog.h"

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
}

#include <mutex>

void AvRegisterAll() {
    static std::once_flag once;
    std::call_once(once, [] {
        avdevice_register_all();
        avformat_network_init();
        AvRouteLog();
    });
}
