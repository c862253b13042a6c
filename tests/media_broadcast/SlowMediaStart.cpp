/*
 * Swaps the state-change function in GStreamer's h264parse class for one that sleeps and then
 * calls the original. The class is patched once per process; later calls only set a new delay.
 */
#include "SlowMediaStart.h"

#include <gst/gst.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace {

std::atomic<long long> ExtraMs{0};
GstStateChangeReturn (*ParserChangeState)(GstElement*, GstStateChange) = nullptr;

GstStateChangeReturn SlowChangeState(GstElement* element, GstStateChange transition) {
    if (transition == GST_STATE_CHANGE_PAUSED_TO_PLAYING)
        std::this_thread::sleep_for(std::chrono::milliseconds(ExtraMs.load()));
    return ParserChangeState(element, transition);
}

} // namespace

void SlowParserStart(std::chrono::milliseconds extra) {
    gst_init(nullptr, nullptr);
    ExtraMs = extra.count();
    // Patching twice would store SlowChangeState as its own original, and it would then call
    // itself without end.
    if (ParserChangeState) return;
    GstElementFactory* factory = gst_element_factory_find("h264parse");
    if (!factory) throw std::runtime_error("no h264parse element");
    auto* loaded = GST_ELEMENT_FACTORY(gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory)));
    gst_object_unref(factory);
    if (!loaded) throw std::runtime_error("h264parse did not load");
    // The class stays referenced for the process, so the patched step outlives every element.
    auto* klass = GST_ELEMENT_CLASS(g_type_class_ref(gst_element_factory_get_element_type(loaded)));
    gst_object_unref(loaded);
    // Saved before the slot is overwritten, since the replacement calls through this pointer.
    ParserChangeState = klass->change_state;
    klass->change_state = SlowChangeState;
}
