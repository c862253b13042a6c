#include "DeviceSwarm.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

long long MonotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

namespace {

int Connect(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        std::perror("connect");
        std::exit(1);
    }
    const int on = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return s;
}

void SendAll(int s, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(s, data, size, MSG_NOSIGNAL);
        if (n <= 0) {
            std::perror("send");
            std::exit(1);
        }
        data += n;
        size -= std::size_t(n);
    }
}

void ReadAll(int s, char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::recv(s, data, size, 0);
        if (n <= 0) {
            std::perror("recv");
            std::exit(1);
        }
        data += n;
        size -= std::size_t(n);
    }
}

std::string Header(int command, int sequence, int body, int attachment) {
    std::string h;
    for (int w : {command, sequence, body, attachment}) {
        const uint32_t raw = htonl(uint32_t(w));
        h.append(reinterpret_cast<const char*>(&raw), 4);
    }
    return h;
}

class Swarm {
public:
    Swarm(int port, int count) : FPort(port), FEpoll(::epoll_create1(0)) {
        for (int i = 0; i < count; ++i) {
            FSockets.push_back(Connect(port));
            epoll_event e{};
            e.events = EPOLLIN;
            e.data.u32 = uint32_t(i);
            ::epoll_ctl(FEpoll, EPOLL_CTL_ADD, FSockets.back(), &e);
        }
    }

    std::string Ports() const {
        std::ostringstream out;
        out << "ports";
        for (int s : FSockets) {
            sockaddr_in a{};
            socklen_t l = sizeof a;
            ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &l);
            out << ' ' << ntohs(a.sin_port);
        }
        return out.str();
    }

    // Reads until each of the first n sockets got bytes bytes; the time of the last one.
    long long Expect(int n, long long bytes) {
        std::vector<long long> left(FSockets.size(), 0);
        for (int i = 0; i < n; ++i)
            left[std::size_t(i)] = bytes;
        int open = n;
        long long last = 0;
        std::vector<char> buffer(1 << 20);
        std::vector<epoll_event> events(256);
        while (open > 0) {
            const int ready = ::epoll_wait(FEpoll, events.data(), int(events.size()), 60000);
            if (ready <= 0) {
                std::fprintf(stderr, "swarm: %d sockets still waiting\n", open);
                std::exit(1);
            }
            for (int k = 0; k < ready; ++k) {
                const std::size_t i = events[std::size_t(k)].data.u32;
                const ssize_t got = ::recv(FSockets[i], buffer.data(), buffer.size(), MSG_DONTWAIT);
                if (got <= 0) continue;
                left[i] -= got;
                if (left[i] == 0) {
                    --open;
                    last = MonotonicNs();
                } else if (left[i] < 0) {
                    std::fprintf(stderr, "swarm: more bytes than expected\n");
                    std::exit(1);
                }
            }
        }
        return last;
    }

    // HEART_BEAT on the first n sockets at once; the round trips in microseconds.
    std::vector<double> Beat(int n) {
        const std::string frame = Header(100000, 1, 0, 0);
        std::vector<long long> sent(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            sent[std::size_t(i)] = MonotonicNs();
            SendAll(FSockets[std::size_t(i)], frame.data(), frame.size());
        }
        std::vector<double> trips;
        std::vector<int> left(FSockets.size(), 0);
        for (int i = 0; i < n; ++i)
            left[std::size_t(i)] = 20; // a response without body: 20 bytes
        int open = n;
        std::vector<epoll_event> events(256);
        char buffer[64];
        while (open > 0) {
            const int ready = ::epoll_wait(FEpoll, events.data(), int(events.size()), 60000);
            if (ready <= 0) std::exit(1);
            for (int k = 0; k < ready; ++k) {
                const std::size_t i = events[std::size_t(k)].data.u32;
                const ssize_t got = ::recv(FSockets[i], buffer, std::size_t(left[i]), MSG_DONTWAIT);
                if (got <= 0) continue;
                left[i] -= int(got);
                if (left[i] == 0) {
                    trips.push_back(double(MonotonicNs() - sent[i]) / 1000.0);
                    --open;
                }
            }
        }
        return trips;
    }

    long long Upload(long long bytes) {
        const int s = FSockets[0];
        std::vector<char> chunk(1 << 20, 'u');
        const long long start = MonotonicNs();
        const std::string head = Header(302041, 7, 0, int(bytes)); // ASK with an attachment
        SendAll(s, head.data(), head.size());
        for (long long left = bytes; left > 0;) {
            const std::size_t n = std::size_t(std::min<long long>(left, (long long)chunk.size()));
            SendAll(s, chunk.data(), n);
            left -= (long long)n;
        }
        char response[20];
        ReadAll(s, response, sizeof response);
        return MonotonicNs() - start;
    }

    // TEAM_LOGIN with group numbers 1..n on the first n sockets, each answer read whole.
    void TeamLogin(int n) {
        for (int i = 0; i < n; ++i) {
            // TeamLoginReq {num = i + 1, W = 1920, H = 1080}, proto2 varints by hand.
            std::string body;
            for (const auto& [tag, value] :
                 {std::pair{0x08, i + 1}, std::pair{0x10, 1920}, std::pair{0x18, 1080}}) {
                body += char(tag);
                for (uint32_t v = uint32_t(value);; v >>= 7) {
                    body += char(v < 0x80 ? v : (v & 0x7F) | 0x80);
                    if (v < 0x80) break;
                }
            }
            const std::string frame = Header(701001, 1, int(body.size()), 0) + body;
            SendAll(FSockets[std::size_t(i)], frame.data(), frame.size());
            char head[20];
            ReadAll(FSockets[std::size_t(i)], head, sizeof head);
            uint32_t raw[5];
            std::memcpy(raw, head, sizeof raw);
            std::vector<char> rest(std::size_t(ntohl(raw[3]) + ntohl(raw[4])));
            if (!rest.empty()) ReadAll(FSockets[std::size_t(i)], rest.data(), rest.size());
        }
    }

    static long long Raw(int port, long long bytes) {
        const int s = Connect(port);
        std::vector<char> chunk(1 << 20, 'r');
        const long long start = MonotonicNs();
        for (long long left = bytes; left > 0;) {
            const std::size_t n = std::size_t(std::min<long long>(left, (long long)chunk.size()));
            SendAll(s, chunk.data(), n);
            left -= (long long)n;
        }
        char ack;
        ReadAll(s, &ack, 1);
        const long long elapsed = MonotonicNs() - start;
        ::close(s);
        return elapsed;
    }

private:
    int FPort;
    int FEpoll;
    std::vector<int> FSockets;
};

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[std::size_t(p * double(values.size() - 1))];
}

} // namespace

int RunSwarm(int port, int count) {
    Swarm swarm(port, count);
    std::cout << swarm.Ports() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string verb;
        in >> verb;
        if (verb == "expect") {
            int n = 0;
            long long bytes = 0;
            in >> n >> bytes;
            std::cout << "ready" << std::endl;
            std::cout << "done " << swarm.Expect(n, bytes) << std::endl;
        } else if (verb == "beat") {
            int n = 0, rounds = 0;
            in >> n >> rounds;
            std::vector<double> trips;
            for (int r = 0; r < rounds; ++r) {
                const auto round = swarm.Beat(n);
                trips.insert(trips.end(), round.begin(), round.end());
            }
            std::cout << "beat " << Percentile(trips, 0.5) << ' ' << Percentile(trips, 0.99) << std::endl;
        } else if (verb == "upload") {
            long long bytes = 0;
            in >> bytes;
            std::cout << "upload " << swarm.Upload(bytes) << std::endl;
        } else if (verb == "raw") {
            int rawPort = 0;
            long long bytes = 0;
            in >> rawPort >> bytes;
            std::cout << "raw " << Swarm::Raw(rawPort, bytes) << std::endl;
        } else if (verb == "teamlogin") {
            int n = 0;
            in >> n;
            swarm.TeamLogin(n);
            std::cout << "logged" << std::endl;
        } else if (verb == "quit") {
            break;
        }
    }
    return 0;
}

SwarmProcess::SwarmProcess(const QString& program, quint16 port, int count) {
    FProcess.start(program, {QStringLiteral("swarm"), QString::number(port), QString::number(count)});
}

SwarmProcess::~SwarmProcess() {
    Send("quit");
    FProcess.waitForFinished(10000);
}

void SwarmProcess::Send(const QByteArray& line) {
    FProcess.write(line + '\n');
    FProcess.waitForBytesWritten(10000);
}

QList<QByteArray> SwarmProcess::Read() {
    while (!FProcess.canReadLine())
        if (!FProcess.waitForReadyRead(120000)) {
            std::fprintf(stderr, "the swarm stopped: %s\n", FProcess.readAllStandardError().constData());
            std::exit(1);
        }
    return FProcess.readLine().trimmed().split(' ');
}

std::unique_ptr<omx3::PushAct> Body(std::size_t bytes) {
    auto message = std::make_unique<omx3::PushAct>();
    message->mutable_act()->set_seq(1);
    message->mutable_act()->set_chaptername(std::string(bytes, 'x'));
    return message;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
