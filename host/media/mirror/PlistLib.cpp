/*
 * Opens the property-list library at run time and looks up its functions into a table of typed
 * pointers. The constructor fills a local table and stores it together with the handle once the
 * required names are found, so a non-null FHandle means those pointers can be called. A failure on
 * the way leaves both members null, which is what Loaded() reports.
 */
#include "PlistLib.h"

#include "RecvLogger.h"

#include <dlfcn.h>

#include <cstdlib>

namespace {

// F is deduced from the slot, so the cast takes its type from PlistApi. Nothing compares that type
// with the library's real function: a wrong declaration there compiles and fails in the call.
template <typename F> bool Bind(void* handle, const char* name, F& slot) {
    slot = reinterpret_cast<F>(dlsym(handle, name));
    if (!slot) qCWarning(lcMirror, "property-list library lacks %s", name);
    return slot != nullptr;
}

} // namespace

PlistLib::PlistLib() {
    const char* name = std::getenv("OMX_PLIST_LIBRARY");
    // A setting that is present but empty counts as unset.
    if (!name || !*name) name = "libplist-2.0.so.3";
    // RTLD_NODELETE: a list freed while another run's hold goes never finds the code gone.
    void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        qCWarning(lcMirror, "cannot load %s: %s", name, dlerror());
        return;
    }
    // Filled apart from FApi, so a half-bound table does not reach callers. The chain below stops
    // at the first missing name, and the log then names that one alone.
    PlistApi api{};
    // The entry points the receiver calls must all be there: a null one would only fail
    // later, inside a sender's request. The five it only binds are taken when present
    // (libplist 2.2 has no plist_free_string_val).
    const bool ok = Bind(handle, "plist_from_bin", api.plist_from_bin) &&
                    Bind(handle, "plist_dict_get_size", api.plist_dict_get_size) &&
                    Bind(handle, "plist_get_real_val", api.plist_get_real_val) &&
                    Bind(handle, "plist_dict_get_item", api.plist_dict_get_item) &&
                    Bind(handle, "plist_free", api.plist_free) &&
                    Bind(handle, "plist_to_xml", api.plist_to_xml) &&
                    Bind(handle, "plist_get_data_val", api.plist_get_data_val) &&
                    Bind(handle, "plist_array_get_size", api.plist_array_get_size) &&
                    Bind(handle, "plist_array_get_item", api.plist_array_get_item) &&
                    Bind(handle, "plist_get_node_type", api.plist_get_node_type) &&
                    Bind(handle, "plist_get_uint_val", api.plist_get_uint_val) &&
                    Bind(handle, "plist_to_bin", api.plist_to_bin) &&
                    Bind(handle, "plist_from_xml", api.plist_from_xml) &&
                    Bind(handle, "plist_get_bool_val", api.plist_get_bool_val) &&
                    Bind(handle, "plist_get_string_ptr", api.plist_get_string_ptr);
    if (!ok) {
        // FHandle is still null here, so the destructor will not close the handle a second time.
        dlclose(handle);
        return;
    }
    // Looked up without Bind, so that a missing optional name neither logs a warning nor fails the
    // load.
    api.plist_new_dict = reinterpret_cast<decltype(api.plist_new_dict)>(dlsym(handle, "plist_new_dict"));
    api.plist_get_string_val =
        reinterpret_cast<decltype(api.plist_get_string_val)>(dlsym(handle, "plist_get_string_val"));
    api.plist_free_string_val =
        reinterpret_cast<decltype(api.plist_free_string_val)>(dlsym(handle, "plist_free_string_val"));
    api.plist_dict_new_iter =
        reinterpret_cast<decltype(api.plist_dict_new_iter)>(dlsym(handle, "plist_dict_new_iter"));
    api.plist_dict_next_item =
        reinterpret_cast<decltype(api.plist_dict_next_item)>(dlsym(handle, "plist_dict_next_item"));
    FApi = api;
    FHandle = handle;
}

PlistLib::~PlistLib() {
    // dlopen counts its holds, so this gives back one and leaves those of other PlistLib objects
    // in place.
    if (FHandle) dlclose(FHandle);
}
