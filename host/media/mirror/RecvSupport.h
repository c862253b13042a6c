// Small services the receiver's modules share: digest authentication of the RAOP service, the
// SHA-512 key derivations, hexadecimal and hardware-address text, token splitting and a socket
// read with a time-out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// 32 lower-case hexadecimal characters, high nibble first, no terminator.
void DigestHex(const uint8_t digest[16], char out[32]);

// RFC 2617 response without quality of protection, 32 lower-case hexadecimal characters.
std::string DigestResponse(std::string_view username, std::string_view realm, std::string_view password,
                           std::string_view nonce, std::string_view method, std::string_view uri);

// A fresh nonce: 32 lower-case hexadecimal characters from the secure random source.
std::string DigestNonceCreate();

// True when the "Authorization" value proves knowledge of the password for this realm, nonce,
// method and uri. A null or malformed value, a missing part or a differing realm, nonce or
// uri fails.
bool DigestCheck(std::string_view realm, std::string_view password, std::string_view nonce,
                 std::string_view method, std::string_view uri, const char* authorization);

// SHA-512 over the label bytes followed by the secret bytes.
void PairDeriveKey(const char* label, int labelLength, const uint8_t* secret, int secretLength,
                   uint8_t out[64]);
// out1 = SHA-512(label1 text, key), out2 = SHA-512(label2 text, key).
void StreamKeyDerive(const char* label1, const char* label2, const uint8_t key[16], uint8_t out1[64],
                     uint8_t out2[64]);

// 2 x length lower-case hexadecimal digits, high nibble first.
std::string HexLower(const uint8_t* data, int length);

// The current token of *cursor, or null when *cursor is null. The first character of the
// delimiter's occurrence becomes NUL and the cursor moves behind the delimiter; without an
// occurrence the cursor becomes null.
char* StrSplitNext(char** cursor, const char* delimiter);

// Upper-case pairs without separators (0A1B2C3D4E5F). Returns the characters written with
// the NUL (2 x length + 1), or -1 when the buffer is too small.
int HwAddrPlain(char* buffer, int size, const uint8_t* address, int length);
// Lower-case pairs joined by colons (0a:1b:2c:3d:4e:5f). Returns 3 x length (1 for an empty
// address) with the NUL, or -1 when the buffer is too small.
int HwAddrColons(char* buffer, int size, const uint8_t* address, int length);

// Waits about one second for the socket to become readable, then receives once, at most
// 32768 bytes. 0: nothing arrived (or socket -1); a signal does not cut the wait short;
// -1: the peer closed, or the wait or the read failed; else the bytes read.
int SockReadTimed(int socket, char* buffer, int length);
