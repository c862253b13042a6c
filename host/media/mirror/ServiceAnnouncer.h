// The receiver's DNS-SD announcement as "_raop._tcp" and "_airplay._tcp", through the dns_sd
// client library bound at run time (its name is the setting OMX_DNSSD_LIBRARY, default
// avahi's "libdns_sd.so.1"; tests load a recording stand-in). Both announce the receiver's
// identity given at creation as "pk".
#pragma once

#include "MirrorCrypto.h"
#include "RecvLogger.h"

#include <dns_sd.h>

#include <cstdint>
#include <memory>

struct ServiceAnnouncer {
    RecvLogger* FLogger = nullptr; // the receiver's; outlives the announcer
    uint8_t FPublicKey[32] = {};   // the identity announced
    void* FLibrary = nullptr;
    decltype(&::DNSServiceRegister) DNSServiceRegister = nullptr;
    decltype(&::DNSServiceRefDeallocate) DNSServiceRefDeallocate = nullptr;
    decltype(&::TXTRecordCreate) TXTRecordCreate = nullptr;
    decltype(&::TXTRecordSetValue) TXTRecordSetValue = nullptr;
    decltype(&::TXTRecordGetLength) TXTRecordGetLength = nullptr;
    decltype(&::TXTRecordGetBytesPtr) TXTRecordGetBytesPtr = nullptr;
    decltype(&::TXTRecordDeallocate) TXTRecordDeallocate = nullptr;
    DNSServiceRef FRaop = nullptr;    // null while not registered
    DNSServiceRef FAirplay = nullptr; // null while not registered

    ~ServiceAnnouncer();
};

// Errors of AnnouncerCreate and the registrations.
inline constexpr int kAnnouncerNoMemory = 2;
inline constexpr int kAnnouncerNoLibrary = 3;
inline constexpr int kAnnouncerNoEntryPoint = 4;
inline constexpr int kAnnouncerRefused = -3; // the library refused a registration (logged at level 3)

// *error: 0, or one of 2, 3, 4 with a null result.
std::unique_ptr<ServiceAnnouncer> AnnouncerCreate(RecvLogger* logger, const ReceiverIdentity& identity,
                                                  int* error);
// 1 registered; -1 the hardware address does not fit the name; -2 the name does not fit
// (address text, "@", name and NUL over 256 bytes); kAnnouncerRefused.
int AnnouncerRegisterRaop(ServiceAnnouncer* a, const char* name, unsigned short port, const uint8_t* hwAddr,
                          int hwAddrLength, const char* password);
// 0 registered; -1 the hardware address is longer than 6 bytes; kAnnouncerRefused.
int AnnouncerRegisterAirplay(ServiceAnnouncer* a, const char* name, unsigned short port,
                             const uint8_t* hwAddr, int hwAddrLength);
void AnnouncerUnregisterRaop(ServiceAnnouncer* a);
void AnnouncerUnregisterAirplay(ServiceAnnouncer* a);
