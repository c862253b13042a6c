// The hostile clients of bench_hostile, each kind in a process of its own (the bench run as
// "hostile PORT KIND COUNT BASE"), from loopback addresses of their own, driven over stdin.
#include "HostileClients.h"

#include "Communal.pb.h"
#include "DatagramFrom.h"
#include "DeviceSwarm.h"
#include "LessonBiz.pb.h"
#include "TFrame.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<bool> Stopping{false};

std::string Header(int command, int sequence, int bodyLength, int attachmentLength) {
    std::string h;
    for (int w : {command, sequence, bodyLength, attachmentLength}) {
        const uint32_t raw = htonl(uint32_t(w));
        h.append(reinterpret_cast<const char*>(&raw), 4);
    }
    return h;
}

// A socket of type (with its flags) bound to source (host order).
int BoundTo(int type, uint32_t source) {
    const int s = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(source);
    ::bind(s, reinterpret_cast<sockaddr*>(&from), sizeof from);
    return s;
}

sockaddr_in LoopbackPort(int port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(uint16_t(port));
    return to;
}

// A socket from source (host order) to the port on 127.0.0.1; -1 when refused.
int Open(int port, uint32_t source, bool blocking = true) {
    const int s = BoundTo(SOCK_STREAM, source);
    const sockaddr_in to = LoopbackPort(port);
    if (::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        ::close(s);
        return -1;
    }
    const int on = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // Sends of a closed connection fail instead of blocking for ever.
    const timeval wait{2, 0};
    ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    if (!blocking) ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK);
    return s;
}

uint32_t Source(int block, int index) {
    return (127u << 24) | (uint32_t(block) << 16) | (uint32_t(index / 250) << 8) | uint32_t(index % 250 + 1);
}

bool SendAll(int s, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(s, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

bool ReadExact(int s, char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::recv(s, data, size, 0);
        if (n <= 0) return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// Reads one response; its status, or -1 when the connection ended.
int Response(int s) {
    char head[20];
    if (!ReadExact(s, head, sizeof head)) return -1;
    uint32_t words[5];
    std::memcpy(words, head, sizeof head);
    std::vector<char> rest(std::size_t(ntohl(words[3])) + ntohl(words[4]));
    if (!ReadExact(s, rest.data(), rest.size())) return -1;
    return int(ntohl(words[2]));
}

// LESSON_LOGIN, then SIGN_IN, as account s<account>; false when the connection ended.
bool SignIn(int s, int account) {
    omx3::LessonLoginReq request;
    request.set_id("s" + std::to_string(account));
    request.set_udid("hostile-" + std::to_string(account));
    request.set_versioncode(4);
    const std::string body = request.SerializeAsString();
    for (int command : {int(omx3::LESSON_LOGIN), int(omx3::SIGN_IN)}) {
        const std::string frame = Header(command, 1, int(body.size()), 0) + body;
        if (!SendAll(s, frame.data(), frame.size()) || Response(s) < 0) return false;
    }
    return true;
}

// Sends a 1 MiB body before any login, takes what comes back, and starts over.
void BodySender(int port, int index) {
    const std::string body(MaxBodyLength, 'b');
    while (!Stopping) {
        const int s = Open(port, Source(2, index));
        if (s < 0) {
            usleep(10000);
            continue;
        }
        const std::string header = Header(omx3::GET_MAX, 1, MaxBodyLength, 0);
        if (SendAll(s, header.data(), header.size())) SendAll(s, body.data(), body.size());
        Response(s);
        ::close(s);
    }
}

// Signs in and asks GET_STAT with 8 requests in flight, for as long as it runs.
void StatFlood(int port, int index, int account) {
    const std::string one = Header(omx3::GET_STAT, 2, 0, 0);
    while (!Stopping) {
        const int s = Open(port, Source(3, index));
        if (s < 0 || !SignIn(s, account)) {
            if (s >= 0) ::close(s);
            usleep(10000);
            continue;
        }
        std::string window;
        for (int i = 0; i < 8; ++i)
            window += one;
        bool open = SendAll(s, window.data(), window.size());
        while (open && !Stopping)
            open = Response(s) >= 0 && SendAll(s, one.data(), one.size());
        ::close(s);
    }
}

// Opens a connection, sends 4 KiB of random bytes, reads for a moment, and starts over.
void RandomBytes(int port, int index) {
    std::mt19937 random(unsigned(index) * 7919u + 1);
    std::string bytes(4096, '\0');
    while (!Stopping) {
        for (char& c : bytes)
            c = char(random());
        const int s = Open(port, Source(4, index));
        if (s < 0) {
            usleep(10000);
            continue;
        }
        SendAll(s, bytes.data(), bytes.size());
        pollfd p{s, POLLIN, 0};
        ::poll(&p, 1, 100);
        ::close(s);
    }
}

// count connections from 8 addresses (block 5) that send nothing, or (bodies) all but a byte
// of a 1 MiB body before a login, or (attachments, signed in as one account) all but a byte of
// a 10 MiB attachment, or (disk, signed in as 9 accounts) 8 MiB of a 100 MiB attachment; held
// until the end.
std::vector<int> Mass(int port, const std::string& kind, int count, int account) {
    const bool disk = kind == "disk";
    const bool signedIn = kind == "attachments" || disk;
    std::vector<int> sockets;
    for (int i = 0; i < count; ++i) {
        const int address = signedIn ? 0 : i % 8;
        const int s = Open(port, Source(5, address), !signedIn);
        if (s < 0) continue;
        if (signedIn) {
            ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) & ~O_NONBLOCK);
            if (!SignIn(s, disk ? account + i % 9 : account)) {
                ::close(s);
                continue;
            }
            ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK);
        }
        sockets.push_back(s);
    }
    if (kind == "silent") return sockets;
    const long long length = kind == "bodies" ? MaxBodyLength
                             : disk           ? MaxAttachmentLength
                                              : 10LL * 1024 * 1024;
    const long long sent = disk ? 8LL * 1024 * 1024 : length - 1;
    const std::string header = kind == "bodies" ? Header(omx3::GET_MAX, 1, MaxBodyLength, 0)
                                                : Header(omx3::GET_MAX, 2, 0, int(length));
    // Round after round, each socket takes what it will, until what it sends went or nothing moves.
    std::vector<long long> left(sockets.size(), (long long)header.size() + sent);
    const std::string chunk(256 * 1024, 'a');
    for (int idle = 0; idle < 20 && !Stopping;) {
        bool moved = false;
        for (std::size_t i = 0; i < sockets.size(); ++i) {
            if (left[i] <= 0) continue;
            const long long at = (long long)header.size() + sent - left[i];
            const char* data = at < (long long)header.size() ? header.data() + at : chunk.data();
            const std::size_t size = at < (long long)header.size()
                                         ? header.size() - std::size_t(at)
                                         : std::size_t(std::min<long long>(left[i], (long long)chunk.size()));
            const ssize_t n = ::send(sockets[i], data, size, MSG_NOSIGNAL);
            if (n > 0) {
                left[i] -= n;
                moved = true;
            } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                left[i] = 0; // closed by the host
            }
        }
        idle = moved ? 0 : idle + 1;
        if (!moved) usleep(50000);
    }
    return sockets;
}

double MsSince(long long startNs) {
    return double(MonotonicNs() - startNs) / 1e6;
}

// count connections that never log in from 4 addresses (block 10); each one the host closes is
// opened again at once, without waiting for it, until the end.
void Crowd(int port, int count) {
    const sockaddr_in to = LoopbackPort(port);
    const auto open = [&to](int i) {
        const int s = BoundTo(SOCK_STREAM | SOCK_NONBLOCK, Source(10, i % 4));
        ::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        return s;
    };
    std::vector<pollfd> sockets;
    for (int i = 0; i < count; ++i)
        sockets.push_back({open(i), POLLIN, 0});
    while (!Stopping) {
        if (::poll(sockets.data(), sockets.size(), 100) <= 0) continue;
        for (std::size_t i = 0; i < sockets.size(); ++i) {
            if (sockets[i].revents == 0) continue;
            ::close(sockets[i].fd);
            sockets[i].fd = open(int(i));
            sockets[i].revents = 0;
        }
    }
    for (const pollfd& p : sockets)
        ::close(p.fd);
}

// Discovery asked from count addresses (block 7) in turn until the end; answers left unread.
void Cycle(int discoveryPort, int count) {
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    while (!Stopping)
        for (int i = 0; i < count && !Stopping; ++i)
            SendDatagramFrom(s, Source(7, i), uint16_t(discoveryPort));
    ::close(s);
}

// One device of the NAT address (block 8, index 0) reconnecting in a loop without a login.
void Looper(int port) {
    while (!Stopping) {
        const int s = Open(port, Source(8, 0));
        if (s >= 0) ::close(s);
    }
}

// A new device from source: connects and beats (tcp) or asks discovery (udp) again every
// 200 ms until answered, at most 60 s; the ms it took.
double NewDeviceWaits(bool tcp, int port, uint32_t source) {
    const long long start = MonotonicNs();
    while (MsSince(start) < 60000) {
        if (tcp) {
            const int s = Open(port, source);
            if (s >= 0) {
                const std::string beat = Header(omx3::HEART_BEAT, 1, 0, 0);
                const bool served = SendAll(s, beat.data(), beat.size()) && Response(s) >= 0;
                ::close(s);
                if (served) return MsSince(start);
            }
        } else {
            const int s = BoundTo(SOCK_DGRAM, source);
            const sockaddr_in to = LoopbackPort(port);
            ::sendto(s, "", 0, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            pollfd p{s, POLLIN, 0};
            const bool answered = ::poll(&p, 1, 200) == 1;
            ::close(s);
            if (answered) return MsSince(start);
            continue;
        }
        usleep(200000);
    }
    return MsSince(start);
}

// count devices of the NAT address (block 8, the looper's) signed in as accounts from account
// on; on "rejoin" all drop at once and log in again, each retrying until answered. Prints the
// slowest and the median rejoin in ms.
void Nat(int port, int count, int account) {
    std::vector<int> sockets;
    for (int i = 0; i < count; ++i) {
        const int s = Open(port, Source(8, 0));
        if (s < 0 || !SignIn(s, account + i)) {
            std::cout << "failed sign-in " << i << std::endl;
            return;
        }
        sockets.push_back(s);
    }
    std::cout << "ready " << sockets.size() << std::endl;
    std::string line;
    while (std::getline(std::cin, line) && line == "rejoin") {
        for (int s : sockets)
            ::close(s);
        const long long start = MonotonicNs();
        std::vector<double> took(std::size_t(count), -1);
        std::vector<std::thread> rejoining;
        for (int i = 0; i < count; ++i)
            rejoining.emplace_back([&, i] {
                while (MsSince(start) < 120000) {
                    const int s = Open(port, Source(8, 0));
                    if (s >= 0 && SignIn(s, account + i)) {
                        took[std::size_t(i)] = MsSince(start);
                        sockets[std::size_t(i)] = s;
                        return;
                    }
                    if (s >= 0) ::close(s);
                    usleep(200000);
                }
            });
        for (std::thread& t : rejoining)
            t.join();
        double slowest = 0;
        for (double ms : took)
            slowest = ms < 0 ? 120000 : std::max(slowest, ms);
        std::cout << "rejoined " << slowest << " " << Median(took) << std::endl;
    }
    for (int s : sockets)
        ::close(s);
}

// A device that joins now: from an address of its own (block 6), signed in as account; the
// milliseconds until its sign-in was answered, -1 when it was not.
double NewDevice(int port, int account, std::vector<int>& held) {
    const long long begun = MonotonicNs();
    const int s = Open(port, Source(6, 0));
    if (s < 0) return -1;
    held.push_back(s);
    return SignIn(s, account) ? double(MonotonicNs() - begun) / 1e6 : -1;
}

} // namespace

int RunHostile(int port, const std::string& kind, int count, int account) {
    std::vector<std::thread> threads;
    std::vector<int> held;
    if (kind == "newdevice") {
        std::cout << "ready " << NewDevice(port, account, held) << std::endl;
        std::string line;
        while (std::getline(std::cin, line) && line != "quit") {
        }
        for (int s : held)
            ::close(s);
        return 0;
    }
    if (kind == "nat") {
        Nat(port, count, account);
        return 0;
    }
    if (kind == "newtcp" || kind == "newudp") {
        // count new devices a second apart, each from an address of its own (block 9).
        std::cout << "ready 0" << std::endl;
        std::string line;
        std::getline(std::cin, line);
        double slowest = 0;
        for (int i = 0; i < count; ++i) {
            if (i > 0) usleep(1000000);
            slowest = std::max(slowest, NewDeviceWaits(kind == "newtcp", port, Source(9, account * 10 + i)));
        }
        std::cout << "served " << slowest << std::endl;
        return 0;
    }
    if (kind == "crowd") {
        threads.emplace_back(Crowd, port, count);
    } else if (kind == "cycle") {
        // The port given is the discovery port.
        threads.emplace_back(Cycle, port, count);
    } else if (kind == "looper") {
        threads.emplace_back(Looper, port);
    } else if (kind == "bodysenders") {
        for (int i = 0; i < count; ++i)
            threads.emplace_back(BodySender, port, i);
    } else if (kind == "statflood") {
        for (int i = 0; i < count; ++i)
            threads.emplace_back(StatFlood, port, i, account + i);
    } else if (kind == "random") {
        for (int i = 0; i < count; ++i)
            threads.emplace_back(RandomBytes, port, i);
    } else {
        held = Mass(port, kind, count, account);
    }
    std::cout << "ready " << held.size() << std::endl;
    std::string line;
    while (std::getline(std::cin, line) && line != "quit") {
    }
    Stopping = true;
    for (int s : held)
        ::close(s);
    for (std::thread& t : threads)
        t.join();
    return 0;
}
