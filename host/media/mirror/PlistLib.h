// The property-list library, bound at run time so that a missing library is the receiver's
// "init plist failed" rather than a program that does not start. The library's name is the
// setting OMX_PLIST_LIBRARY (default Debian's libplist 2.x, "libplist-2.0.so.3").
#pragma once

#include <cstdint>

using plist_t = void*;
using plist_dict_iter = void*;

// The 20 entry points, under the library's own names and signatures. plist_new_dict,
// plist_get_string_val, plist_free_string_val, plist_dict_new_iter and plist_dict_next_item are
// null when the library lacks them; the receiver does not call them.
struct PlistApi {
    void (*plist_from_bin)(const char* bin, uint32_t length, plist_t* plist);
    plist_t (*plist_new_dict)();
    uint32_t (*plist_dict_get_size)(plist_t node);
    void (*plist_get_string_val)(plist_t node, char** value);
    void (*plist_get_real_val)(plist_t node, double* value);
    plist_t (*plist_dict_get_item)(plist_t node, const char* key);
    void (*plist_free)(plist_t plist);
    void (*plist_free_string_val)(char* value);
    void (*plist_to_xml)(plist_t plist, char** xml, uint32_t* length);
    void (*plist_dict_new_iter)(plist_t node, plist_dict_iter* iter);
    void (*plist_dict_next_item)(plist_t node, plist_dict_iter iter, char** key, plist_t* value);
    void (*plist_get_data_val)(plist_t node, char** value, uint64_t* length);
    uint32_t (*plist_array_get_size)(plist_t node);
    plist_t (*plist_array_get_item)(plist_t node, uint32_t n);
    int (*plist_get_node_type)(plist_t node);
    void (*plist_get_uint_val)(plist_t node, uint64_t* value);
    void (*plist_to_bin)(plist_t plist, char** bin, uint32_t* length);
    void (*plist_from_xml)(const char* xml, uint32_t length, plist_t* plist);
    void (*plist_get_bool_val)(plist_t node, uint8_t* value);
    const char* (*plist_get_string_ptr)(plist_t node, uint64_t* length);
};

// One hold on the library: loaded by the constructor, let go by the destructor. The receiver
// makes one per run and hands it to both services, which read every sender's list through it.
// Its code stays mapped once loaded (the library keeps no state of ours, and a run that starts
// again finds it in place).
class PlistLib {
public:
    // Loads the library with the 15 entry points the receiver calls; Loaded() is false when it
    // cannot be loaded or lacks one of them (nothing is held then).
    PlistLib();
    ~PlistLib();
    PlistLib(const PlistLib&) = delete;
    PlistLib& operator=(const PlistLib&) = delete;

    bool Loaded() const { return FHandle != nullptr; }
    // The bound entry points; all null unless Loaded().
    const PlistApi& Api() const { return FApi; }

private:
    void* FHandle = nullptr; // the dlopen handle, a C edge
    PlistApi FApi{};
};
