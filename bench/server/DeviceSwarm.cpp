/*
 * Plays many classroom devices against a device server from a separate process, and gives the
 * benchmark the means to steer that process. The parent starts it through SwarmProcess and writes
 * one command per line; RunSwarm parses each line, lets Swarm do the socket work and prints the
 * result as a line that SwarmProcess::Read splits into words. Swarm keeps its connections in two
 * sets, one per server port, all watched by one epoll. Arriving bytes pass through Consume, which
 * rebuilds frames per device and records answers and pushes. A device can have one request in
 * flight, as its state holds a single awaited command.
 */
#include "DeviceSwarm.h"

#include "Communal.pb.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <barrier>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

// CLOCK_MONOTONIC is common to the processes of a machine, so a time printed by the swarm can be
// compared with one the parent took from the same clock.
long long MonotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

namespace {

constexpr int kHeartBeat = 100000;

// Ends the whole process, from whichever thread calls it. The parent notices when its next Read
// finds no further line.
[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "swarm: %s\n", what.c_str());
    std::exit(1);
}

// Each device from an address of its own, as in a classroom: 127.1.x.y, 250 to a block.
int Connect(int port, int index) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr =
        htonl((127u << 24) | (1u << 16) | (uint32_t(index / 250) << 8) | uint32_t(index % 250 + 1));
    if (::bind(s, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0)
        Fail("bind: " + std::string(strerror(errno)));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        Fail("connect: " + std::string(strerror(errno)));
    const int on = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return s;
}

// Blocks until all bytes are handed to the kernel, continuing after partial writes. Data larger
// than the socket buffers therefore waits for the server to read, which is why Photos calls it
// from threads of its own.
void SendAll(int s, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(s, data, size, MSG_NOSIGNAL);
        if (n <= 0) Fail("send: " + std::string(strerror(errno)));
        data += n;
        size -= std::size_t(n);
    }
}

// Copies the bytes because p may not be aligned for a 32-bit read, then converts from network
// order.
uint32_t Word(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return ntohl(v);
}

// Builds the 16-byte request header, four big-endian words, and appends the body. The attachment
// is only announced by its length, which has to fit 32 bits; the caller sends its bytes right
// after the frame.
std::string Frame(int command, int sequence, const std::string& body, long long attachment = 0) {
    std::string h;
    for (uint32_t w : {uint32_t(command), uint32_t(sequence), uint32_t(body.size()), uint32_t(attachment)}) {
        const uint32_t raw = htonl(w);
        h.append(reinterpret_cast<const char*>(&raw), 4);
    }
    return h + body;
}

// One device connection and the frame it is reading.
struct Device {
    // The fields from head to left are the parser's position and survive between reads, so a frame
    // may be split at any byte. headNeed starts at 4, just the command, and grows to 16 or 20 once
    // that is known.
    int fd = -1;
    int awaiting = 0; // the command of the request in flight, 0 when none
    long long sentAt = 0;
    unsigned char head[20] = {};
    int headHave = 0;
    int headNeed = 4;
    long long left = 0;                  // body and files still to come
    std::unordered_map<int, int> pushes; // per command
    int answered = 0;                    // the command of the last response
    int status = 0;                      // of the last response
    long long answeredAt = 0;
    long long lastPushAt = 0;
};

class Swarm {
public:
    // Opens set 0 only; set 1, on rawPort, stays empty until a connect command asks for it.
    Swarm(int port, int count, int rawPort) : FPorts{port, rawPort}, FEpoll(::epoll_create1(0)) {
        ConnectSet(0, count);
    }

    // Lists the local port of each device of set 0 in device order, which lets the reader of the
    // line match a connection seen by the server to a device index.
    std::string Ports() const {
        std::ostringstream out;
        out << "ports";
        for (const Device& d : FSets[0]) {
            sockaddr_in a{};
            socklen_t l = sizeof a;
            ::getsockname(d.fd, reinterpret_cast<sockaddr*>(&a), &l);
            out << ' ' << ntohs(a.sin_port);
        }
        return out.str();
    }

    // count is the size the set should reach, not a number to add: with 300 devices open, 500
    // opens 200 more and 200 opens none.
    void ConnectSet(int set, int count) {
        auto& devices = FSets[std::size_t(set)];
        // Reserved up front: the epoll tags point into the vector.
        if (devices.capacity() < 4096) devices.reserve(4096);
        while (int(devices.size()) < count) {
            if (devices.size() == devices.capacity()) Fail("too many devices");
            devices.emplace_back();
            devices.back().fd = Connect(FPorts[set], int(devices.size()) - 1);
            epoll_event e{};
            e.events = EPOLLIN;
            e.data.ptr = &devices.back();
            ::epoll_ctl(FEpoll, EPOLL_CTL_ADD, devices.back().fd, &e);
        }
    }

    Device& At(int set, int i) { return FSets[std::size_t(set)].at(std::size_t(i)); }

    // The awaited command is stored before the bytes go out, because Consume needs it to recognise
    // the answer. Calling this again before the answer has come would overwrite the command and
    // start time of the first request.
    void Request(Device& d, int command, const std::string& frame) {
        // The answer's command is the request's + 1, a heart beat's its own.
        d.awaiting = command == kHeartBeat ? command : command + 1;
        d.sentAt = MonotonicNs();
        SendAll(d.fd, frame.data(), frame.size());
    }

    // Reads what the sockets hold within timeoutMs; the devices whose response completed.
    std::vector<Device*> Poll(int timeoutMs = 120000) {
        std::vector<Device*> answered;
        const int ready = ::epoll_wait(FEpoll, FEvents.data(), int(FEvents.size()), timeoutMs);
        if (ready < 0 && errno != EINTR) Fail("epoll_wait");
        if (ready == 0 && timeoutMs > 0) Fail("no frame for two minutes");
        for (int k = 0; k < ready; ++k) {
            Device& d = *static_cast<Device*>(FEvents[std::size_t(k)].data.ptr);
            const ssize_t got = ::recv(d.fd, FBuffer.data(), FBuffer.size(), MSG_DONTWAIT);
            if (got == 0) Fail("the server closed a connection");
            // Nothing to read after all; a later wait reports the socket again when data comes.
            if (got < 0) continue;
            Consume(d, FBuffer.data(), std::size_t(got), MonotonicNs(), answered);
        }
        return answered;
    }

    // Reads whatever has arrived, without waiting.
    void Drain() {
        while (true) {
            const int ready = ::epoll_wait(FEpoll, FEvents.data(), int(FEvents.size()), 0);
            if (ready <= 0) return;
            // Answers found here are not reported, but the bytes still go through Consume, so push
            // counts stay right and a half-read frame can be completed later.
            std::vector<Device*> ignored;
            for (int k = 0; k < ready; ++k) {
                Device& d = *static_cast<Device*>(FEvents[std::size_t(k)].data.ptr);
                const ssize_t got = ::recv(d.fd, FBuffer.data(), FBuffer.size(), MSG_DONTWAIT);
                if (got > 0) Consume(d, FBuffer.data(), std::size_t(got), MonotonicNs(), ignored);
            }
        }
    }

    // Sends request(i) on devices [from, to) of the set at once and waits for every answer; the
    // round trips in microseconds, and the number answered with an error.
    std::vector<double> RoundTrips(int set, int from, int to, int command,
                                   const std::function<std::string(int)>& request, int* errors) {
        // All requests leave before the first answer is read, so the server faces them together.
        // Each trip is timed from its own device's send, and answers with an error status are kept
        // in the samples too.
        for (int i = from; i < to; ++i)
            Request(At(set, i), command, request(i));
        std::vector<double> trips;
        for (int open = to - from; open > 0;)
            for (Device* d : Poll()) {
                trips.push_back(double(d->answeredAt - d->sentAt) / 1000.0);
                if (d->status != 0 && errors) ++*errors;
                --open;
            }
        return trips;
    }

    // LESSON_LOGIN, then SIGN_IN whatever the first answer was, on devices [from, to).
    void Login(int from, int to, int* refused, int* failed) {
        // Ids count from 1 while device indexes count from 0: device 0 logs in as s1 with the udid
        // device-1.
        const auto login = [](int command, int i) {
            omx3::LessonLoginReq request;
            request.set_id("s" + std::to_string(i + 1));
            request.set_udid("device-" + std::to_string(i + 1));
            request.set_versioncode(4);
            return Frame(command, 1, request.SerializeAsString());
        };
        for (int i = from; i < to; ++i)
            Request(At(0, i), omx3::LESSON_LOGIN, login(omx3::LESSON_LOGIN, i));
        // A device counts as done only at its second answer. The first one, told apart by the
        // answered command, sends SIGN_IN from within the loop, so devices move on independently
        // and both kinds of answers mix freely.
        for (int open = to - from; open > 0;)
            for (Device* d : Poll()) {
                if (d->answered == omx3::LESSON_LOGIN + 1) {
                    // Refused beyond the sign-in cap; SIGN_IN has no cap.
                    if (d->status != 0) ++*refused;
                    // The index is recovered from the device's place in the vector, which works
                    // because devices of set 0 lie contiguously and are not moved.
                    const int i = int(d - &FSets[0][0]);
                    Request(*d, omx3::SIGN_IN, login(omx3::SIGN_IN, i));
                } else {
                    if (d->status != 0) ++*failed;
                    --open;
                }
            }
    }

    // Waits until each of the first n devices of the set got one more push of command than it
    // had when called; the time of the last.
    long long Expect(int set, int n, int command, const std::function<void()>& ready) {
        // The order matters: old pushes are drained, the counts are taken, and only then does
        // ready tell the other side to push. Calling ready earlier could let a new push slip into
        // the starting counts, and the wait for it would not end normally.
        Drain();
        std::vector<int> before;
        for (int i = 0; i < n; ++i)
            before.push_back(At(set, i).pushes[command]);
        ready();
        long long last = 0;
        // Walks the devices in order, but Poll reads for all of them, so later ones have often
        // been served by the time i gets there. A device that began with 3 pushes of the command
        // passes at 4.
        for (int i = 0; i < n;) {
            Device& d = At(set, i);
            if (d.pushes[command] > before[std::size_t(i)]) {
                last = std::max(last, d.lastPushAt);
                ++i;
            } else {
                Poll();
            }
        }
        return last;
    }

    // HEART_BEAT on the first n devices of the set at once, rounds times, from a thread per core
    // this process may use, each sending on its share of the devices and reading their answers
    // with an epoll of its own (one thread sending 300 frames before it reads would time
    // itself): the round trips in microseconds.
    std::vector<double> Beats(int set, int n, int rounds, int pauseUs) {
        cpu_set_t cores;
        CPU_ZERO(&cores);
        // At least one thread and no more than there are devices; if the affinity cannot be read,
        // one thread does all the work.
        const int threads = std::max(
            1, std::min(n, ::sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 1));
        const std::string frame = Frame(kHeartBeat, 1, std::string());
        std::vector<std::vector<double>> trips(static_cast<std::size_t>(threads));
        // Lines the threads up at the start of each round, so that the heart beats of all devices
        // go out at nearly the same time.
        std::barrier<> round(threads);
        std::vector<std::thread> beaters;
        for (int t = 0; t < threads; ++t)
            beaters.emplace_back([&, t] {
                // Devices are dealt out by stride: with 4 threads and 10 devices, thread 1 gets 1,
                // 5 and 9. Each device belongs to one thread, so its parser state needs no lock.
                // The shared epoll also has these sockets registered, but Poll must not run
                // meanwhile, or two threads would read the same connection.
                const int epoll = ::epoll_create1(0);
                std::vector<Device*> mine;
                for (int i = t; i < n; i += threads) {
                    Device& d = At(set, i);
                    mine.push_back(&d);
                    epoll_event e{};
                    e.events = EPOLLIN;
                    e.data.ptr = &d;
                    ::epoll_ctl(epoll, EPOLL_CTL_ADD, d.fd, &e);
                }
                std::vector<epoll_event> events(512);
                std::vector<char> buffer(1 << 16);
                std::vector<Device*> answered;
                for (int r = 0; r < rounds; ++r) {
                    round.arrive_and_wait();
                    for (Device* d : mine)
                        Request(*d, kHeartBeat, frame);
                    for (std::size_t open = mine.size(); open > 0;) {
                        const int ready = ::epoll_wait(epoll, events.data(), int(events.size()), 120000);
                        if (ready == 0) Fail("no heart beat answered for two minutes");
                        for (int k = 0; k < ready; ++k) {
                            Device& d = *static_cast<Device*>(events[std::size_t(k)].data.ptr);
                            const ssize_t got = ::recv(d.fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
                            if (got == 0) Fail("the server closed a connection");
                            if (got > 0) Consume(d, buffer.data(), std::size_t(got), MonotonicNs(), answered);
                        }
                        // Each thread appends to its own list, and the lists are joined only after
                        // the threads have ended.
                        for (Device* d : answered)
                            trips[std::size_t(t)].push_back(double(d->answeredAt - d->sentAt) / 1000.0);
                        open -= answered.size();
                        answered.clear();
                    }
                    if (pauseUs > 0) usleep(useconds_t(pauseUs));
                }
                ::close(epoll);
            });
        for (std::thread& t : beaters)
            t.join();
        std::vector<double> all;
        for (const auto& share : trips)
            all.insert(all.end(), share.begin(), share.end());
        return all;
    }

    // On the first n devices of set 0 at once, each from a thread of its own: a SUBMIT_ANSWER
    // to activity num whose answer is the picture in photo. The time from the first send to
    // the last response; the round trips (us) and the number refused go to trips and errors.
    long long Photos(int n, int num, const std::string& photo, std::vector<double>& trips, int& errors) {
        // The body states the picture's length in filelen and the header states it again as the
        // attachment length; the picture's bytes follow directly. One such frame is built and
        // shared read-only by all senders.
        omx3::SubmitAnswerReq submit;
        submit.mutable_answer()->set_num(num);
        omx3::DataResourcePb* answer = submit.mutable_answer()->mutable_answer();
        answer->set_id(0);
        answer->set_storagetype(omx3::LOCAL_FILE);
        answer->set_mimetype(omx3::MT_IMAGE);
        answer->set_data("jpg");
        answer->set_filelen((long long)photo.size());
        const std::string frame =
            Frame(omx3::SUBMIT_ANSWER, 1, submit.SerializeAsString(), (long long)photo.size()) + photo;
        const long long first = MonotonicNs();
        std::vector<std::thread> senders;
        for (int i = 0; i < n; ++i) {
            Device& d = At(0, i);
            // Set here instead of in the sender thread, since Poll on this thread reads these
            // fields as soon as an answer arrives.
            d.awaiting = omx3::SUBMIT_ANSWER + 1;
            d.sentAt = MonotonicNs();
            senders.emplace_back([&d, &frame] { SendAll(d.fd, frame.data(), frame.size()); });
        }
        // Reading starts while the senders may still be writing, so early answers are timed as
        // they come. The threads are joined before frame, which they hold by reference, goes out
        // of scope.
        long long last = first;
        for (int open = n; open > 0;)
            for (Device* d : Poll()) {
                trips.push_back(double(d->answeredAt - d->sentAt) / 1000.0);
                last = std::max(last, d->answeredAt);
                if (d->status != 0) ++errors;
                --open;
            }
        for (std::thread& t : senders)
            t.join();
        return last - first;
    }

    void TeamLogin(int n) {
        RoundTrips(
            0, 0, n, 701001,
            [](int i) {
                // TeamLoginReq {num = i + 1, W = 1920, H = 1080}, proto2 varints by hand.
                std::string body;
                for (const auto& [tag, value] :
                     {std::pair{0x08, i + 1}, std::pair{0x10, 1920}, std::pair{0x18, 1080}}) {
                    body += char(tag);
                    // Writes seven bits at a time, lowest first, with the high bit set on every
                    // byte but the last. 1920 becomes 0x80 0x0F, as its low seven bits are 0 and
                    // 1920 >> 7 is 15; 1080 becomes 0xB8 0x08.
                    for (uint32_t v = uint32_t(value);; v >>= 7) {
                        body += char(v < 0x80 ? v : (v & 0x7F) | 0x80);
                        if (v < 0x80) break;
                    }
                }
                return Frame(701001, 1, body);
            },
            nullptr);
    }

    // An ASK with a picture of `bytes` bytes on device 0 of the set, sent while reading.
    std::pair<long long, int> Upload(int set, long long bytes) {
        Device& d = At(set, 0);
        omx3::AskReq ask;
        omx3::DataResourcePb* data = ask.mutable_askdata();
        data->set_id(0);
        data->set_storagetype(omx3::LOCAL_FILE);
        data->set_mimetype(omx3::MT_IMAGE);
        data->set_data("jpg");
        data->set_filelen(bytes);
        std::vector<char> chunk(1 << 20, 'u');
        const long long start = MonotonicNs();
        Request(d, omx3::ASK, Frame(omx3::ASK, 7, ask.SerializeAsString(), bytes));
        // The picture is filler sent from one 1 MiB buffer, the last piece cut to fit: 2,500,000
        // bytes go out as 1,048,576 twice and then 402,848. Answers are read only after the last
        // piece.
        for (long long left = bytes; left > 0;) {
            const std::size_t n = std::size_t(std::min<long long>(left, (long long)chunk.size()));
            SendAll(d.fd, chunk.data(), n);
            left -= (long long)n;
        }
        // Takes the first answer from any device as the end of the upload, so no other request may
        // be in flight at this point.
        while (Poll().empty()) {
        }
        return {d.answeredAt - start, d.status};
    }

private:
    // Turns a run of bytes into frames, however they are cut: one call may finish several frames
    // or add a few bytes to one. It first collects the command, then the rest of the header, then
    // skips body and files by count. All frames completed by one call get the same time, now.
    void Consume(Device& d, const char* data, std::size_t size, long long now,
                 std::vector<Device*>& answered) {
        while (size > 0) {
            if (d.headHave < d.headNeed) {
                const std::size_t n = std::min<std::size_t>(size, std::size_t(d.headNeed - d.headHave));
                std::memcpy(d.head + d.headHave, data, n);
                d.headHave += int(n);
                data += n;
                size -= n;
                if (d.headHave < d.headNeed) return;
                if (d.headNeed == 4) {
                    // The command tells a response from a push, and so the header's length.
                    d.headNeed = d.awaiting != 0 && int(Word(d.head)) == d.awaiting ? 20 : 16;
                    continue;
                }
                const bool response = d.headNeed == 20;
                // A response carries command, sequence, status, body length and files length, so
                // the lengths sit at offsets 12 and 16. A push has one word less and keeps them at
                // 8 and 12. A push with a 10-byte body and no files leaves 10 bytes to skip.
                d.left = (long long)Word(d.head + (response ? 12 : 8)) + Word(d.head + (response ? 16 : 12));
            } else {
                const std::size_t n = std::size_t(std::min<long long>(d.left, (long long)size));
                d.left -= (long long)n;
                data += n;
                size -= n;
            }
            // Tested after header bytes as well as body bytes, so a frame without a body ends with
            // its header, even when that is the last thing in the buffer. Clearing awaiting makes
            // later frames count as pushes until the next request.
            if (d.headHave == d.headNeed && d.left == 0) {
                const int command = int(Word(d.head));
                if (d.headNeed == 20) {
                    d.status = int(Word(d.head + 8));
                    d.answeredAt = now;
                    d.answered = d.awaiting;
                    d.awaiting = 0;
                    answered.push_back(&d);
                } else {
                    ++d.pushes[command];
                    d.lastPushAt = now;
                }
                d.headHave = 0;
                d.headNeed = 4;
            }
        }
    }

    int FPorts[2];
    int FEpoll;
    std::vector<Device> FSets[2];
    std::vector<epoll_event> FEvents = std::vector<epoll_event>(512);
    std::vector<char> FBuffer = std::vector<char>(1 << 20);
};

} // namespace

// Takes the nearest rank in a sorted copy: of 10 values, p 0.5 gives index 5, 0.99 gives 9 and 1
// gives the largest. An empty list gives 0.
double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[std::size_t(p * double(values.size() - 1) + 0.5)];
}

// Answers each known command with one line, except expect, which prints ready and later done, and
// quit, which prints nothing. Lines end in std::endl because the parent waits on a pipe and would
// not see buffered output. The end of the input stops the loop as quit does.
int RunSwarm(int port, int count, int rawPort) {
    Swarm swarm(port, count, rawPort);
    std::cout << swarm.Ports() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string verb;
        in >> verb;
        if (verb == "connect") {
            int set = 0, n = 0;
            in >> set >> n;
            swarm.ConnectSet(set, n);
            std::cout << "connected" << std::endl;
        } else if (verb == "login") {
            int from = 0, to = 0, refused = 0, failed = 0;
            in >> from >> to;
            const long long t0 = MonotonicNs();
            swarm.Login(from, to, &refused, &failed);
            // Milliseconds for the whole login, then the devices refused at LESSON_LOGIN and those
            // that failed at SIGN_IN.
            std::cout << "login " << double(MonotonicNs() - t0) / 1e6 << ' ' << refused << ' ' << failed
                      << std::endl;
        } else if (verb == "expect") {
            int set = 0, n = 0, command = 0;
            in >> set >> n >> command;
            const long long last = swarm.Expect(set, n, command, [] { std::cout << "ready" << std::endl; });
            std::cout << "done " << last << std::endl;
        } else if (verb == "beat") {
            int set = 0, n = 0, rounds = 0, pauseUs = 0;
            in >> set >> n >> rounds >> pauseUs;
            const std::vector<double> trips = swarm.Beats(set, n, rounds, pauseUs);
            std::cout << "beat " << Percentile(trips, 0.5) << ' ' << Percentile(trips, 0.99) << std::endl;
        } else if (verb == "answer") {
            // The set comes last on the line and may be left out, which keeps it at 0. The text is
            // read as one word, so it cannot contain spaces.
            int n = 0, num = 0, errors = 0, set = 0;
            std::string text;
            in >> n >> num >> text >> set;
            omx3::SubmitAnswerReq submit;
            submit.mutable_answer()->set_num(num);
            omx3::DataResourcePb* answer = submit.mutable_answer()->mutable_answer();
            answer->set_id(0);
            answer->set_storagetype(omx3::SHORT_TEXT);
            answer->set_mimetype(omx3::MT_TEXT);
            answer->set_data(text);
            const std::string frame = Frame(omx3::SUBMIT_ANSWER, 1, submit.SerializeAsString());
            const auto trips = swarm.RoundTrips(
                set, 0, n, omx3::SUBMIT_ANSWER, [&](int) { return frame; }, &errors);
            std::cout << "answer " << Percentile(trips, 0.5) << ' ' << Percentile(trips, 0.99) << ' '
                      << Percentile(trips, 1) << ' ' << errors << std::endl;
        } else if (verb == "photo") {
            int n = 0, num = 0, errors = 0;
            std::string path;
            in >> n >> num >> path;
            std::ifstream file(path, std::ios::binary);
            const std::string photo((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            std::vector<double> trips;
            const long long span = swarm.Photos(n, num, photo, trips, errors);
            // Mixed units: the span from first send to last answer is in milliseconds, the 99th
            // percentile in microseconds.
            std::cout << "photo " << double(span) / 1e6 << ' ' << Percentile(trips, 0.99) << ' ' << errors
                      << std::endl;
        } else if (verb == "upload") {
            int set = 0;
            long long bytes = 0;
            in >> set >> bytes;
            const auto [ns, status] = swarm.Upload(set, bytes);
            std::cout << "upload " << ns << ' ' << status << std::endl;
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

// Runs the benchmark's own executable again with other arguments. The child's error output goes
// straight to the parent's, while its standard output stays on the pipe for Read.
SwarmProcess::SwarmProcess(const QStringList& arguments) {
    FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FProcess.start(QCoreApplication::applicationFilePath(), arguments);
}

SwarmProcess::SwarmProcess(const QString& program, quint16 port, int count) {
    FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FProcess.start(program, {QStringLiteral("swarm"), QString::number(port), QString::number(count)});
}

// The child sees quit only after finishing the command it is on, hence the wait of up to 30
// seconds before it is killed.
SwarmProcess::~SwarmProcess() {
    Send("quit");
    if (!FProcess.waitForFinished(30000)) FProcess.kill();
}

// Waits for the write because QProcess only buffers it, and the caller may go on to block without
// running an event loop.
void SwarmProcess::Send(const QByteArray& line) {
    FProcess.write(line + '\n');
    FProcess.waitForBytesWritten(10000);
}

// Returns the next line as words, the first being the command's name, as in login, time, refused,
// failed. The five-minute limit is longer than the two minutes after which a silent Poll ends the
// child, so the child's own message normally comes first.
QList<QByteArray> SwarmProcess::Read() {
    while (!FProcess.canReadLine())
        if (!FProcess.waitForReadyRead(300000)) {
            std::fprintf(stderr, "a child of the benchmark stopped\n");
            std::exit(1);
        }
    return FProcess.readLine().trimmed().split(' ');
}

// The serialized message is somewhat larger than bytes, as the sequence, field tags and lengths
// come on top of the padding.
std::unique_ptr<omx3::PushAct> Body(std::size_t bytes) {
    auto message = std::make_unique<omx3::PushAct>();
    message->mutable_act()->set_seq(1);
    message->mutable_act()->set_chaptername(std::string(bytes, 'x'));
    return message;
}

// For an even count this is the upper of the two middle values, index 2 of 4. The list must not be
// empty.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Takes a comma-separated list such as 2,3 and changes nothing when it is unset. Threads and
// processes started afterwards inherit the mask, so call it before they start; Beats then sizes
// its thread count by it.
void UseClientCores() {
    const QByteArray list = qgetenv("OMX_BENCH_CLIENT_CPUS");
    if (list.isEmpty()) return;
    cpu_set_t cores;
    CPU_ZERO(&cores);
    for (const QByteArray& core : list.split(','))
        CPU_SET(core.trimmed().toInt(), &cores);
    sched_setaffinity(0, sizeof cores, &cores);
}
