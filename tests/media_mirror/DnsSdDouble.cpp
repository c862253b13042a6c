// A recording stand-in for the dns_sd client library: nothing reaches the network or the
// desktop's announcer. TXT records are built as the library builds them (length byte, then
// key=value); each registration and release is appended as one line to the file named by
// OMX_DNSSD_RECORD. OMX_DNSSD_REFUSE=1 makes registrations fail. Built a second time with
// OMX_DOUBLE_INCOMPLETE, it lacks TXTRecordGetBytesPtr.
#include <dns_sd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Replaces the dns_sd calls with versions that keep TXT records in heap strings and write
// registrations to a text file. A caller creates a record, sets its values, and passes its bytes
// and length to the register call, which logs the arguments and hands back a heap object as the
// service handle. Deallocating that handle logs the name again and frees it. The record and the
// handle are separate allocations, each with its own release call, and the environment is read
// anew at each use.
struct Registration {
    std::string name;
};

// The caller's opaque record holds nothing but a pointer to a string, stored in its first bytes.
// This works only between TXTRecordCreate and TXTRecordDeallocate.
std::string& Text(TXTRecordRef* ref) {
    return **reinterpret_cast<std::string**>(ref);
}

// Opens and closes the file for each line, so a reader sees a line as soon as the call returns.
// With no path set, or a file that won't open, the line is dropped silently.
void Append(const std::string& line) {
    const char* path = std::getenv("OMX_DNSSD_RECORD");
    if (!path) return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fputs((line + "\n").c_str(), f);
        std::fclose(f);
    }
}

// Bytes are read as unsigned, since a negative char would index outside the digits. Length 0 reads
// nothing, so a null pointer is fine then.
std::string Hex(const void* data, size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        const auto b = static_cast<const unsigned char*>(data)[i];
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

} // namespace

extern "C" {

// The caller's buffer and its size are ignored: the string grows by itself, so even a record given
// a buffer needs the deallocate call.
__attribute__((visibility("default"))) void TXTRecordCreate(TXTRecordRef* ref, uint16_t, void*) {
    *reinterpret_cast<std::string**>(ref) = new std::string;
}

__attribute__((visibility("default"))) void TXTRecordDeallocate(TXTRecordRef* ref) {
    delete *reinterpret_cast<std::string**>(ref);
}

// Key a with value b is stored as 03 61 3D 62. A null value stores the key alone without the
// equals sign, which differs from an empty value. An item over 255 bytes can't be described by its
// length byte and is refused with the record unchanged. Setting a key twice appends a second item.
__attribute__((visibility("default"))) DNSServiceErrorType
TXTRecordSetValue(TXTRecordRef* ref, const char* key, uint8_t valueSize, const void* value) {
    std::string item = key;
    if (value) item += "=" + std::string(static_cast<const char*>(value), valueSize);
    if (item.size() > 255) return kDNSServiceErr_Invalid;
    Text(ref) += static_cast<char>(item.size());
    Text(ref) += item;
    return kDNSServiceErr_NoError;
}

__attribute__((visibility("default"))) uint16_t TXTRecordGetLength(const TXTRecordRef* ref) {
    return static_cast<uint16_t>(Text(const_cast<TXTRecordRef*>(ref)).size());
}

#ifndef OMX_DOUBLE_INCOMPLETE
// Points into the string itself, so the next TXTRecordSetValue or the deallocation can invalidate
// it.
__attribute__((visibility("default"))) const void* TXTRecordGetBytesPtr(const TXTRecordRef* ref) {
    return Text(const_cast<TXTRecordRef*>(ref)).data();
}
#endif

__attribute__((visibility("default"))) DNSServiceErrorType
DNSServiceRegister(DNSServiceRef* sdRef, DNSServiceFlags flags, uint32_t interfaceIndex, const char* name,
                   const char* regtype, const char* domain, const char* host, uint16_t port, uint16_t txtLen,
                   const void* txtRecord, DNSServiceRegisterReply callBack, void* context) {
    const char* refuse = std::getenv("OMX_DNSSD_REFUSE");
    const bool refused = refuse && !std::strcmp(refuse, "1");
    // Reading the two bytes in memory order gives the port on any host: 0x1F 0x90 is logged as
    // 8080.
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&port); // network order as given
    Append(std::string("register\t") + std::to_string(flags) + "\t" + std::to_string(interfaceIndex) + "\t" +
           (name ? name : "(null)") + "\t" + regtype + "\t" + (domain ? domain : "(null)") + "\t" +
           (host ? host : "(null)") + "\t" + std::to_string(p[0] << 8 | p[1]) + "\t" +
           Hex(txtRecord, txtLen) + "\t" + (callBack || context ? "callback" : "nocallback") + "\t" +
           (refused ? "refused" : "ok"));
    // The attempt is already logged as refused by now; the caller's handle is left untouched.
    if (refused) return kDNSServiceErr_Refused;
    *sdRef = reinterpret_cast<DNSServiceRef>(new Registration{name ? name : ""});
    return kDNSServiceErr_NoError;
}

__attribute__((visibility("default"))) void DNSServiceRefDeallocate(DNSServiceRef sdRef) {
    auto* r = reinterpret_cast<Registration*>(sdRef);
    // The name is logged before the delete that frees it.
    Append("deallocate\t" + r->name);
    delete r;
}
}
