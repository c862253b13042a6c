// The raw reference of the device benchmark: a plain multi-threaded epoll server on POSIX sockets
// that knows nothing of the host. One reader thread per core the process may run on, each with
// an epoll of its own, the connections dealt out among them as they are accepted. It answers
// every request with a bare 20-byte response (the request's command + 1, sequence, status 0, no
// body, no files), writes a request's attachment to one file (with one fdatasync before the
// answer), and on its stdin's "fanout N BYTES COMMAND" sends one push frame of that size with
// send() to each of its first N connections, answering "t0 NS" with the monotonic time taken
// before the first send. Its first line is "port P".
#include "RawServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// CLOCK_MONOTONIC is one clock for the whole machine, so the t0 FanOut prints can be subtracted
// from a monotonic time taken in another process.
long long Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

// For failures that would make the measurement worthless: it ends the whole process, even when
// called on a reader thread.
void Fail(const char* what) {
    std::perror(what);
    std::exit(1);
}

// send() may take only part of the data, so the loop goes on from where it stopped. MSG_NOSIGNAL
// turns a write to a closed peer into an error return; without it SIGPIPE would end the process.
// False means that part of the data may already have gone out.
bool SendAll(int s, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(s, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

uint32_t Word(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return ntohl(v);
}

void PutWord(std::string& out, uint32_t v) {
    v = htonl(v);
    out.append(reinterpret_cast<const char*>(&v), 4);
}

// One connection: the request being read, and the file its attachment goes to.
struct Connection {
    int fd = -1;
    unsigned char head[16] = {};
    // Runs from 0 to 16. It stays at 16 while body and attachment are read, and Answer sets it
    // back to 0 for the next request.
    int headHave = 0;
    long long bodyLeft = 0;
    long long attachLeft = 0;
    // Open only from a header that announces an attachment until Answer closes it; -1 otherwise,
    // which is how Answer knows whether there is anything to sync.
    int file = -1;
};

// One reader thread: its epoll and the buffer it reads into.
struct Reader {
    int epoll = ::epoll_create1(0);
    // One MiB shared by all connections of this reader. That works because Consume uses up each
    // recv before the next one overwrites the buffer.
    std::vector<char> buffer = std::vector<char>(1 << 20);
    std::thread thread;
};

// Counts the cores in the affinity mask, not those of the machine, so a run pinned to 2 of 16
// cores gets 2 readers.
int Cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

// The thread in Run accepts connections, reads stdin and sends the pushes; the reader threads only
// receive requests and answer them. A connection stays with the reader it was dealt to, so its
// parsing state needs no lock. In the readers' epolls an event carries a Connection pointer or
// null for the stop, in the main epoll a number.
class Server {
public:
    explicit Server(std::string uploadPath) : FUploadPath(std::move(uploadPath)), FEpoll(::epoll_create1(0)) {
        FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        const int on = 1;
        ::setsockopt(FListener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // The port stays 0, so the kernel picks a free one; getsockname reads it back for Port().
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(FListener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) Fail("raw bind");
        if (::listen(FListener, 4096) != 0) Fail("raw listen");
        socklen_t l = sizeof a;
        ::getsockname(FListener, reinterpret_cast<sockaddr*>(&a), &l);
        FPort = ntohs(a.sin_port);
        Watch(FEpoll, FListener, 0);
        Watch(FEpoll, STDIN_FILENO, 1);
        // Sized in full before the first thread starts: each thread keeps a reference to its
        // Reader, which a growing vector would move.
        FReaders = std::vector<Reader>(std::size_t(Cores()));
        for (Reader& r : FReaders) {
            epoll_event e{};
            e.events = EPOLLIN;
            e.data.ptr = nullptr; // the stop
            ::epoll_ctl(r.epoll, EPOLL_CTL_ADD, FStop, &e);
            r.thread = std::thread([this, &r] { Serve(r); });
        }
    }

    ~Server() {
        // Nobody reads the eventfd, so this one write keeps it readable and level-triggered epoll
        // wakes every reader with it. The joins then finish before the members the threads use are
        // destroyed.
        const uint64_t one = 1;
        if (::write(FStop, &one, sizeof one) != sizeof one) Fail("raw stop");
        for (Reader& r : FReaders)
            r.thread.join();
    }

    int Port() const { return FPort; }

    // Returns only when Command reports "quit" or the end of stdin.
    void Run() {
        std::vector<epoll_event> events(512);
        for (;;) {
            const int ready = ::epoll_wait(FEpoll, events.data(), int(events.size()), -1);
            if (ready < 0) {
                if (errno == EINTR) continue;
                Fail("raw epoll_wait");
            }
            for (int k = 0; k < ready; ++k) {
                const uint64_t tag = events[std::size_t(k)].data.u64;
                if (tag == 0) {
                    Accept();
                } else if (tag == 1) {
                    if (!Command()) return;
                }
            }
        }
    }

private:
    static void Watch(int epoll, int fd, uint64_t tag) {
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.u64 = tag;
        ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &e);
    }

    void Serve(Reader& r) {
        std::vector<epoll_event> events(512);
        for (;;) {
            const int ready = ::epoll_wait(r.epoll, events.data(), int(events.size()), -1);
            if (ready < 0) {
                if (errno == EINTR) continue;
                Fail("raw epoll_wait");
            }
            for (int k = 0; k < ready; ++k) {
                auto* c = static_cast<Connection*>(events[std::size_t(k)].data.ptr);
                // Ends the thread at once; events behind the stop in the same batch are dropped.
                if (!c) return;
                Readable(r, *c);
            }
        }
    }

    void Accept() {
        // Takes everything waiting, until accept4 fails; the listener is non-blocking, so an empty
        // queue ends the loop instead of stalling Run.
        for (;;) {
            const int fd = ::accept4(FListener, nullptr, nullptr, SOCK_NONBLOCK);
            if (fd < 0) return;
            // Sends block like a plain server's would; reads never do.
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            auto c = std::make_unique<Connection>();
            c->fd = fd;
            epoll_event e{};
            e.events = EPOLLIN;
            // The heap object keeps its address when the unique_ptr moves into FConnections and
            // when that vector grows, so epoll may hold the bare pointer.
            e.data.ptr = c.get();
            std::lock_guard lock(FConnectionsLock);
            // Round robin by the number accepted so far: with 4 readers, the connection at index 5
            // goes to reader 1. Entries are not removed, so an index also keeps meaning the same
            // connection for FanOut.
            const std::size_t reader = FConnections.size() % FReaders.size();
            FConnections.push_back(std::move(c));
            ::epoll_ctl(FReaders[reader].epoll, EPOLL_CTL_ADD, fd, &e);
        }
    }

    // One line from the benchmark; false at its end.
    bool Command() {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) return false;
        // A read may end in the middle of a line or hold several; the unfinished rest waits in
        // FLine for the next call.
        FLine.append(buffer, std::size_t(n));
        for (std::size_t end; (end = FLine.find('\n')) != std::string::npos;) {
            const std::string line = FLine.substr(0, end);
            FLine.erase(0, end + 1);
            int count = 0;
            long long bytes = 0;
            int command = 0;
            if (line == "quit") return false;
            if (std::sscanf(line.c_str(), "fanout %d %lld %d", &count, &bytes, &command) == 3)
                FanOut(count, bytes, command);
        }
        return true;
    }

    void FanOut(int count, long long bodyBytes, int command) {
        std::string frame;
        PutWord(frame, uint32_t(command));
        // Pushes are numbered from 1, one number per fan-out, shared by all its receivers.
        PutWord(frame, ++FPushes);
        PutWord(frame, uint32_t(bodyBytes));
        PutWord(frame, 0);
        frame.append(std::size_t(bodyBytes), 'x');
        std::lock_guard lock(FConnectionsLock);
        // Taken once the frame is built, so only the sending counts. The sends run one after
        // another and block, so a full socket holds up those behind it.
        const long long t0 = Now();
        for (int i = 0; i < count && i < int(FConnections.size()); ++i)
            SendAll(FConnections[std::size_t(i)]->fd, frame.data(), frame.size());
        std::printf("t0 %lld\n", t0);
        std::fflush(stdout);
    }

    // On the connection's reader thread only.
    void Readable(Reader& r, Connection& c) {
        for (;;) {
            // The socket itself blocks, so MSG_DONTWAIT is what lets the loop end once the data is
            // drained; without it one idle connection would hold up all others of this reader.
            const ssize_t got = ::recv(c.fd, r.buffer.data(), r.buffer.size(), MSG_DONTWAIT);
            // A closed peer stays readable for level-triggered epoll, so without the removal this
            // reader would spin on it.
            if (got == 0) {
                ::epoll_ctl(r.epoll, EPOLL_CTL_DEL, c.fd, nullptr);
                return;
            }
            if (got < 0) return;
            Consume(c, r.buffer.data(), std::size_t(got));
        }
    }

    // Resumes wherever the last recv stopped, as one may hold part of a request or several. For 40
    // bytes with a header announcing a 24-byte body and no attachment, the first pass takes 16,
    // the second 24, and then Answer runs.
    void Consume(Connection& c, const char* data, std::size_t size) {
        while (size > 0) {
            if (c.headHave < 16) {
                const std::size_t n = std::min<std::size_t>(size, std::size_t(16 - c.headHave));
                std::memcpy(c.head + c.headHave, data, n);
                c.headHave += int(n);
                data += n;
                size -= n;
                if (c.headHave < 16) return;
                // The header is four big-endian words: command, sequence, body length, attachment
                // length.
                c.bodyLeft = Word(c.head + 8);
                c.attachLeft = Word(c.head + 12);
                if (c.attachLeft > 0) {
                    c.file = ::open(FUploadPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                    if (c.file < 0) Fail("raw upload file");
                }
            } else if (c.bodyLeft > 0) {
                // The body is only counted off, never stored or parsed.
                const std::size_t n = std::size_t(std::min<long long>(c.bodyLeft, (long long)size));
                c.bodyLeft -= (long long)n;
                data += n;
                size -= n;
            } else {
                // Reached only with attachLeft above 0: a request with nothing left has been
                // answered and headHave is 0 again.
                const std::size_t n = std::size_t(std::min<long long>(c.attachLeft, (long long)size));
                for (std::size_t done = 0; done < n;) {
                    const ssize_t w = ::write(c.file, data + done, n - done);
                    if (w <= 0) Fail("raw upload write");
                    done += std::size_t(w);
                }
                c.attachLeft -= (long long)n;
                data += n;
                size -= n;
            }
            // Checked after each piece, so a request with neither body nor attachment is answered
            // straight after its header, without waiting for more bytes.
            if (c.headHave == 16 && c.bodyLeft == 0 && c.attachLeft == 0) Answer(c);
        }
    }

    void Answer(Connection& c) {
        if (c.file >= 0) {
            // Synced before the answer goes out, so the client's measured time includes the disk.
            if (::fdatasync(c.file) != 0) Fail("raw upload fdatasync");
            ::close(c.file);
            c.file = -1;
        }
        // The answer's command is the request's + 1, a heart beat's (100000) its own.
        const uint32_t command = Word(c.head);
        std::string response;
        PutWord(response, command == 100000 ? command : command + 1);
        PutWord(response, Word(c.head + 4));
        PutWord(response, 0);
        PutWord(response, 0);
        PutWord(response, 0);
        SendAll(c.fd, response.data(), response.size());
        // Makes the next byte the start of a new header; both length counters are already 0 here.
        c.headHave = 0;
    }

    std::string FUploadPath;
    int FEpoll;
    int FListener = -1;
    int FPort = 0;
    uint32_t FPushes = 0;
    std::string FLine;
    int FStop = ::eventfd(0, EFD_CLOEXEC);
    std::vector<Reader> FReaders;
    std::mutex FConnectionsLock;
    std::vector<std::unique_ptr<Connection>> FConnections;
};

} // namespace

int RunRawServer(const char* uploadPath) {
    Server server(uploadPath);
    // Printed and flushed before serving, since a parent reading through a pipe needs the port to
    // connect.
    std::printf("port %d\n", server.Port());
    std::fflush(stdout);
    server.Run();
    ::unlink(uploadPath);
    return 0;
}
