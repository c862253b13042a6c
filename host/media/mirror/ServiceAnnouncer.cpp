/*
 * Publishes the receiver over DNS-SD through function pointers resolved from a library loaded at
 * run time. AnnouncerCreate has to succeed first, because it fills those pointers and the public
 * key that both registrations announce. Each registration prepares its own TXT entries and
 * instance name, then the shared Register turns them into a service reference kept in that
 * service's slot. Unregistering releases the reference, and the destructor does so for both slots
 * before it closes the library.
 */
#include "ServiceAnnouncer.h"

#include "MirrorCrypto.h"
#include "RecvSupport.h"

#include <arpa/inet.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

// The cast takes its type from the slot, so the compiler cannot notice a name paired with the
// wrong pointer.
template <typename F> bool Bind(void* library, const char* name, F& slot) {
    slot = reinterpret_cast<F>(dlsym(library, name));
    return slot != nullptr;
}

// The key is borrowed and has to outlive the entry; the value is owned.
struct TxtEntry {
    const char* key;
    std::string value;
};

// Builds the record, registers it and releases it. 0, or kAnnouncerRefused.
int Register(ServiceAnnouncer* a, DNSServiceRef* slot, const char* instance, const char* type,
             unsigned short port, const TxtEntry* entries, size_t count) {
    TXTRecordRef txt;
    // With no buffer given, the library allocates the record's storage itself, which is why the
    // record is deallocated below.
    a->TXTRecordCreate(&txt, 0, nullptr);
    // A TXT item has a one-byte length, so key, "=" and value together may take 255 bytes; the
    // 32-byte public key needs 64 hexadecimal digits.
    for (size_t i = 0; i < count; ++i)
        a->TXTRecordSetValue(&txt, entries[i].key, static_cast<uint8_t>(entries[i].value.size()),
                             entries[i].value.data());
    DNSServiceRef ref = nullptr;
    // DNS-SD expects the port in network byte order, hence htons. With no callback passed, this
    // immediate result is the only report of a failure.
    const DNSServiceErrorType result =
        a->DNSServiceRegister(&ref, 0, 0, instance, type, nullptr, nullptr, htons(port),
                              a->TXTRecordGetLength(&txt), a->TXTRecordGetBytesPtr(&txt), nullptr, nullptr);
    // Released before the result is examined, so success and refusal share the same clean-up; the
    // record's pointer and length are not used after this.
    a->TXTRecordDeallocate(&txt);
    if (result != kDNSServiceErr_NoError) {
        // Without the desktop's announcer nothing finds the receiver: say so where it is seen.
        RecvLog(a->FLogger, RecvLogLevel::Error, "Registering %s as %s failed: error %d", instance, type,
                static_cast<int>(result));
        if (ref) a->DNSServiceRefDeallocate(ref);
        *slot = nullptr;
        return kAnnouncerRefused;
    }
    *slot = ref;
    return 0;
}

} // namespace

ServiceAnnouncer::~ServiceAnnouncer() {
    // Releasing a reference calls into the library, so both come before dlclose. FLibrary is null
    // when creation failed, and then no reference can exist.
    if (FLibrary) {
        AnnouncerUnregisterRaop(this);
        AnnouncerUnregisterAirplay(this);
        dlclose(FLibrary);
    }
}

std::unique_ptr<ServiceAnnouncer> AnnouncerCreate(RecvLogger* logger, const ReceiverIdentity& identity,
                                                  int* error) {
    if (error) *error = 0;
    std::unique_ptr<ServiceAnnouncer> a(new (std::nothrow) ServiceAnnouncer);
    if (!a) {
        if (error) *error = kAnnouncerNoMemory;
        return nullptr;
    }
    a->FLogger = logger;
    std::memcpy(a->FPublicKey, identity.publicKey, sizeof a->FPublicKey);
    const char* name = std::getenv("OMX_DNSSD_LIBRARY");
    // An empty setting counts as unset.
    if (!name || !*name) name = "libdns_sd.so.1";
    // Never unmapped: the library and the bus client below it keep allocations (and may keep
    // handlers) past a failed or ended registration, which must not point into freed code.
    void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!library) {
        RecvLog(logger, RecvLogLevel::Error, "Cannot load %s: %s", name, dlerror());
        if (error) *error = kAnnouncerNoLibrary;
        return nullptr;
    }
    // The chain stops at the first missing symbol, leaving the later pointers null; such an
    // announcer is never handed out.
    const bool ok = Bind(library, "DNSServiceRegister", a->DNSServiceRegister) &&
                    Bind(library, "DNSServiceRefDeallocate", a->DNSServiceRefDeallocate) &&
                    Bind(library, "TXTRecordCreate", a->TXTRecordCreate) &&
                    Bind(library, "TXTRecordSetValue", a->TXTRecordSetValue) &&
                    Bind(library, "TXTRecordGetLength", a->TXTRecordGetLength) &&
                    Bind(library, "TXTRecordGetBytesPtr", a->TXTRecordGetBytesPtr) &&
                    Bind(library, "TXTRecordDeallocate", a->TXTRecordDeallocate);
    if (!ok) {
        RecvLog(logger, RecvLogLevel::Error, "%s lacks a DNS-SD entry point", name);
        // FLibrary has not been set yet, so the destructor would not give this handle back.
        dlclose(library);
        if (error) *error = kAnnouncerNoEntryPoint;
        return nullptr;
    }
    // Stored only after every pointer is bound: a set FLibrary tells the destructor that it may
    // call through them.
    a->FLibrary = library;
    return a;
}

int AnnouncerRegisterRaop(ServiceAnnouncer* a, const char* name, unsigned short port, const uint8_t* hwAddr,
                          int hwAddrLength, const char* password) {
    const std::string pk = HexLower(a->FPublicKey, 32);
    const TxtEntry entries[] = {
        {"txtvers", "1"}, {"ch", "2"},           {"cn", "0,1,3"},
        {"et", "0,3,5"},  {"sv", "false"},       {"da", "true"},
        {"sr", "44100"},  {"ss", "16"},          {"pw", password ? "true" : "false"},
        {"vn", "3"},      {"tp", "UDP"},         {"md", "0,1,2"},
        {"vs", "220.68"}, {"sm", "false"},       {"ek", "1"},
        {"sf", "0x4"},    {"am", "Shairport,1"}, {"pk", pk},
    };
    char instance[256];
    const int written = HwAddrPlain(instance, sizeof instance, hwAddr, hwAddrLength);
    if (written < 0) return -1;
    // The count includes the terminating NUL, so the text is one shorter: a result of 13 means 12
    // characters, and "@" then overwrites the NUL at index 12.
    const size_t used = static_cast<size_t>(written - 1);
    const size_t nameLength = std::strlen(name);
    // Address text, "@", name and NUL must fit together. With 12 address characters the longest
    // name is 242 bytes: 12 + 1 + 242 + 1 = 256.
    if (used + 1 + nameLength + 1 > sizeof instance) return -2;
    instance[used] = '@';
    std::memcpy(instance + used + 1, name, nameLength + 1);
    const int result =
        Register(a, &a->FRaop, instance, "_raop._tcp", port, entries, sizeof entries / sizeof entries[0]);
    // Register's 0 becomes 1 here, while its negative error passes through unchanged.
    return result == 0 ? 1 : result;
}

int AnnouncerRegisterAirplay(ServiceAnnouncer* a, const char* name, unsigned short port,
                             const uint8_t* hwAddr, int hwAddrLength) {
    const std::string pk = HexLower(a->FPublicKey, 32);
    // Six bytes take 12 digits, 5 colons and a NUL, exactly 18.
    char deviceId[18];
    if (HwAddrColons(deviceId, sizeof deviceId, hwAddr, hwAddrLength) < 0) return -1;
    const TxtEntry entries[] = {
        {"rmodel", "Android1,0"},
        {"srcvers", "220.68"},
        {"deviceid", deviceId},
        {"features", "0x5A7FFFF7,0x1E"},
        {"model", "AppleTV3,2"},
        {"flags", "0x4"},
        {"pk", pk},
        {"pi", "b08f5a79-db29-4384-b456-a4784d9e6055"},
        {"vv", "2"},
    };
    // The instance name is the caller's name alone; the hardware address travels in the deviceid
    // entry instead. Success stays 0, unlike the RAOP registration's 1.
    return Register(a, &a->FAirplay, name, "_airplay._tcp", port, entries,
                    sizeof entries / sizeof entries[0]);
}

// Clearing the slot makes a repeated call, or the destructor after it, do nothing instead of
// releasing the same reference twice.
void AnnouncerUnregisterRaop(ServiceAnnouncer* a) {
    if (a && a->FRaop) {
        a->DNSServiceRefDeallocate(a->FRaop);
        a->FRaop = nullptr;
    }
}

void AnnouncerUnregisterAirplay(ServiceAnnouncer* a) {
    if (a && a->FAirplay) {
        a->DNSServiceRefDeallocate(a->FAirplay);
        a->FAirplay = nullptr;
    }
}
